// Runs a command line in-process through the program's own entry, with captured streams, a temporary
// configuration folder and a fixed time zone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// The command line args (without the program's name) run with stdinText as its input.
Outcome runCommand(const std::vector<std::string>& args, const std::string& stdinText = "");

// A fixture with a fresh configuration folder (XDG_CONFIG_HOME, and APPDATA for Windows), TZ=Asia/Kolkata, no
// QUORVEL_API_KEY and no QUORVEL_API_URL; everything is put back afterwards.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The key file's path in the temporary configuration folder.
  std::filesystem::path keyFile() const { return configDir / "quorvel" / "api-key"; }
  // Writes a key file holding text.
  void saveKeyFile(const std::string& text) const;
  // Points the program at url with the key in QUORVEL_API_KEY.
  void useAPI(const std::string& url, const std::string& key = "qk_test_1234567890");
  // Sets TZ for the rest of the test (the next test's SetUp puts Asia/Kolkata back).
  void useZone(const std::string& zone) const;

  std::filesystem::path configDir;
};

// Runs a shell command line; its exit status (-1 when it could not run or did not exit) and everything it wrote
// on standard output and standard error.
std::pair<int, std::string> runShell(const std::string& line);

// Whether key is a version-4 UUID in lower-case hexadecimal, 8-4-4-4-12.
bool isUUIDv4(const std::string& key);

// The whole content of a file.
std::string readFile(const std::filesystem::path& path);

}  // namespace quorvel::testing
