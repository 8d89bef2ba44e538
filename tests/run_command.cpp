#include "run_command.h"

#include <cstdlib>
#include <fstream>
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
  configDir = mkdtemp(pattern);
  setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  unsetenv("QUORVEL_API_KEY");
  unsetenv("QUORVEL_API_URL");
}

void CommandTest::TearDown() {
  textout::jsonOutput = false;
  std::error_code ignored;
  std::filesystem::permissions(configDir, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(configDir, ignored);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("QUORVEL_API_KEY");
  unsetenv("QUORVEL_API_URL");
}

void CommandTest::saveKeyFile(const std::string& text) const {
  std::filesystem::create_directories(keyFile().parent_path());
  std::ofstream(keyFile()) << text;
}

void CommandTest::useAPI(const std::string& url, const std::string& key) {
  setenv("QUORVEL_API_URL", url.c_str(), 1);
  if (!key.empty()) setenv("QUORVEL_API_KEY", key.c_str(), 1);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace quorvel::testing
