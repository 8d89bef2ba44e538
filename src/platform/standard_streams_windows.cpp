#include "platform/standard_streams.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/wide_text.h"

namespace quorvel::platform {

namespace {

UINT savedOutputPage = 0;
UINT savedInputPage = 0;

void restoreCodePages() {
  if (savedOutputPage != 0) SetConsoleOutputCP(savedOutputPage);
  if (savedInputPage != 0) SetConsoleCP(savedInputPage);
}

// Ctrl-C, Ctrl-Break or the console window closing: the code pages back first, then the usual handling, which
// ends the process without running exit handlers.
BOOL WINAPI restoreOnControl(DWORD) {
  restoreCodePages();
  return FALSE;
}

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

void prepareStandardStreams(int& argc, char**& argv) {
  // The same bytes as on Linux: no CR added before LF on output, none taken away (and no Ctrl-Z end) on input.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);

  // The output is UTF-8: a console shows it as such while the program runs, and gets its code pages back after.
  if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE) || isConsole(STD_INPUT_HANDLE)) {
    savedOutputPage = GetConsoleOutputCP();
    savedInputPage = GetConsoleCP();
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    std::atexit(restoreCodePages);
    SetConsoleCtrlHandler(restoreOnControl, TRUE);
  }

  // The arguments as typed, in UTF-8, rather than in the ANSI code page. Arguments in ASCII are the same in
  // both, and need not load shell32 (and the libraries it brings) at every start.
  const wchar_t* line = GetCommandLineW();
  bool ascii = true;
  for (const wchar_t* c = line; *c != L'\0'; ++c) ascii = ascii && *c < 0x80;
  if (ascii) return;
  using Split = wchar_t** (WINAPI*)(const wchar_t*, int*);
  const HMODULE shell = LoadLibraryW(L"shell32.dll");
  const auto split = shell != nullptr ? reinterpret_cast<Split>(reinterpret_cast<void (*)()>(GetProcAddress(shell, "CommandLineToArgvW"))) : nullptr;
  if (split == nullptr) return;
  int count = 0;
  wchar_t** wide = split(line, &count);
  if (wide == nullptr) return;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  for (int i = 0; i < count; ++i) texts.push_back(fromWide(wide[i]));
  LocalFree(wide);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

[[noreturn]] void exitNow(int status) {
  restoreCodePages();
  std::_Exit(status);
}

// Windows sends no signal for a closed pipe: the write fails.
void surviveClosedOutput() {}

}  // namespace quorvel::platform
