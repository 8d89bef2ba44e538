/*
 * Test helpers that run the program's commands in-process and give each test a throwaway
 * environment. runCommand feeds stdinText to commands::Run through string streams and hands back
 * the status with both captured outputs. CommandTest's SetUp makes a temporary folder, points both
 * configuration variables at it, fixes TZ and clears the API variables, and TearDown removes the
 * folder and those variables again. runShell, isUUIDv4 and readFile are standalone checks that
 * tests combine with these.
 */
#include "run_command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <time.h>

#include "commands/tree.h"
#include "textout/textout.h"

namespace quorvel::testing {

Outcome runCommand(const std::vector<std::string>& args, const std::string& stdinText) {
  std::istringstream in(stdinText);
  std::ostringstream out, err;
  cli::IO io{&in, &out, &err, -1};
  int status = commands::Run(args, io);
  return {status, out.str(), err.str()};
}

void CommandTest::SetUp() {
  char pattern[] = "/tmp/quorvel-test-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
  // string literal.
  configDir = mkdtemp(pattern);
  // The configuration folder's variable on Linux, and on Windows.
  setenv("XDG_CONFIG_HOME", configDir.string().c_str(), 1);
  setenv("APPDATA", configDir.string().c_str(), 1);
  setenv("TZ", "Asia/Kolkata", 1);
  // tzset makes the C time functions read the new TZ at once instead of a zone they loaded
  // earlier.
  tzset();
  unsetenv("QUORVEL_API_KEY");
  unsetenv("QUORVEL_API_URL");
}

void CommandTest::useZone(const std::string& zone) const {
  setenv("TZ", zone.c_str(), 1);
  tzset();
}

std::pair<int, std::string> runShell(const std::string& line) {
  std::string output;
  // Redirecting standard error into the pipe lets one read capture both streams, interleaved as
  // the command wrote them.
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = pclose(pipe);
  // pclose gives a wait status; a command ended by a signal reports -1 rather than an exit code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

bool isUUIDv4(const std::string& key) {
  // Built once; regex_match needs the whole key to fit, with 4 as the version digit and 8, 9, a or
  // b as the variant digit, so upper-case hex fails.
  static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(key, form);
}

void CommandTest::TearDown() {
  // A flag shared by the whole process, so one test's JSON mode would otherwise carry into the
  // next.
  textout::jsonOutput = false;
  std::error_code ignored;
  // A test may have taken permissions away from the folder; giving them back first lets remove_all
  // delete it, and the error code keeps failures from throwing.
  std::filesystem::permissions(configDir, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(configDir, ignored);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("APPDATA");
  unsetenv("QUORVEL_API_KEY");
  unsetenv("QUORVEL_API_URL");
}

void CommandTest::saveKeyFile(const std::string& text) const {
  std::filesystem::create_directories(keyFile().parent_path());
  std::ofstream(keyFile(), std::ios::binary) << text;  // the bytes as given, no CR added on Windows
}

void CommandTest::useAPI(const std::string& url, const std::string& key) {
  setenv("QUORVEL_API_URL", url.c_str(), 1);
  // An empty key leaves QUORVEL_API_KEY unset, as SetUp left it, so a test can give a URL with no
  // key.
  if (!key.empty()) setenv("QUORVEL_API_KEY", key.c_str(), 1);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace quorvel::testing
