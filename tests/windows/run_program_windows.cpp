// The built program as a child process on Windows: CreateProcess with anonymous pipes for its standard streams.
#include <windows.h>

#include <thread>

#include "platform/wide_text.h"
#include "run_program.h"

namespace quorvel::testing {

namespace {

// One argument as the C runtime's parser reads it back: quoted when it holds a blank or a quote, backslashes
// doubled only before a quote.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
    if (i == arg.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    quoted.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted.push_back(arg[i]);
  }
  quoted.push_back(L'"');
  return quoted;
}

// A pipe whose end for the child is inheritable and whose end for this process is not.
struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  explicit Pipe(bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    EXPECT_TRUE(CreatePipe(&read, &write, &inherit, 0)) << GetLastError();
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
  }
  ~Pipe() {
    close(read);
    close(write);
  }
  static void close(HANDLE& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
  }
};

std::string drain(HANDLE from) {
  std::string text;
  char buffer[65536];
  for (DWORD n; ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0;) text.append(buffer, n);
  return text;
}

}  // namespace

Process runProgram(const std::vector<std::string>& args, std::optional<std::string> input, OutputTo output) {
  Process p;
  if (output == OutputTo::fullDevice) {
    ADD_FAILURE() << "Windows has no device that refuses every write";
    return p;
  }
  const std::wstring program = platform::toWide(QUORVEL_BINARY);
  std::wstring commandLine = quoteArgument(program);
  for (const auto& arg : args) commandLine += L" " + quoteArgument(platform::toWide(arg));

  Pipe in(true), out(false), err(false);
  if (output == OutputTo::closedPipe) Pipe::close(out.read);
  // Only these handles go to the child, not every inheritable one of the tests (the fake API's sockets).
  HANDLE inherited[3] = {out.write, err.write, in.read};
  const DWORD inheritedCount = input ? 3 : 2;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributes(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  EXPECT_TRUE(InitializeProcThreadAttributeList(list, 1, 0, &size));
  EXPECT_TRUE(UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                        inheritedCount * sizeof(HANDLE), nullptr, nullptr));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input ? in.read : nullptr;  // no input: no handle at all
  startup.StartupInfo.hStdOutput = out.write;
  startup.StartupInfo.hStdError = err.write;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION child{};
  const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &child);
  DeleteProcThreadAttributeList(list);
  EXPECT_TRUE(started) << "could not start " << QUORVEL_BINARY << ": " << GetLastError();
  if (!started) return p;
  CloseHandle(child.hThread);
  Pipe::close(in.read);
  Pipe::close(out.write);
  Pipe::close(err.write);

  if (input) {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(in.write, input->data(), static_cast<DWORD>(input->size()), &written, nullptr));
    EXPECT_EQ(written, input->size());
  }
  Pipe::close(in.write);
  std::thread errReader([&] { p.err = drain(err.read); });
  if (out.read != nullptr) p.out = drain(out.read);
  errReader.join();
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  if (GetExitCodeProcess(child.hProcess, &status)) p.status = static_cast<int>(status);
  CloseHandle(child.hProcess);
  return p;
}

}  // namespace quorvel::testing
