// Writes what the install puts in place beside the program, generated from its command tree: the manual pages
// (DIR/man1/*.1) and the completion scripts (DIR/completions/quorvel.bash, _quorvel, quorvel.fish, quorvel.ps1).
#include <filesystem>
#include <fstream>
#include <iostream>

#include "base/version.h"
#include "cli/completion_scripts.h"
#include "cli/manpage.h"
#include "commands/tree.h"

namespace {

// Writes in binary mode, so the "\n" line ends reach the file unchanged on Windows, and truncates
// any earlier file. The stream is checked after close, so a failure while flushing also counts. On
// failure it reports the path and returns false.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "quorvel_docs: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using quorvel::cli::Shell;
  // Exit code 2 marks a usage error, apart from 1 for a folder or file that could not be made.
  if (argc != 2) {
    std::cerr << "usage: quorvel_docs DIR\n";
    return 2;
  }
  std::filesystem::path dir = argv[1];
  auto root = quorvel::commands::newRootCmd();
  // The tree gets its built-in commands before any page or script is generated from it.
  root->addBuiltInCommands();
  std::error_code error;
  // Pages of commands that are gone must not linger.
  std::filesystem::remove_all(dir / "man1", error);
  std::filesystem::create_directories(dir / "man1", error);
  std::filesystem::create_directories(dir / "completions", error);
  if (error) {
    std::cerr << "quorvel_docs: cannot make " << dir << ": " << error.message() << "\n";
    return 1;
  }
  bool written = true;
  // Each page's header text is the root name and the version joined by a space.
  for (const auto& page : quorvel::cli::manPages(*root, root->name() + " " + quorvel::version))
    written = writeFile(dir / "man1" / page.fileName, page.text) && written;
  const std::string name = root->name();
  const std::pair<Shell, std::string> scripts[] = {{Shell::bash, name + ".bash"},
                                                   {Shell::zsh, std::string("_").append(name)},
                                                   {Shell::fish, name + ".fish"},
                                                   {Shell::powershell, name + ".ps1"}};
  for (const auto& [shell, file] : scripts)
    written = writeFile(dir / "completions" / file, quorvel::cli::completionScript(shell, name, true)) && written;
  // Returns 0 only when every page and every script was written.
  return written ? 0 : 1;
}
