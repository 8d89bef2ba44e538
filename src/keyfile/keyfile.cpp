#include "keyfile/keyfile.h"

#include <cstdlib>

#include "base/trim.h"
#include "platform/config_dir.h"
#include "platform/file_reader.h"

namespace quorvel::keyfile {

namespace {

constexpr const char* keyVariable = "QUORVEL_API_KEY";
constexpr std::string_view relativePath = "quorvel/api-key";

// What Load cuts off around the key in the file (an editor's final line break, a Windows CR LF, stray blanks):
// blank, tab, carriage return and line feed. Vertical tab and form feed stay, as part of the key.
constexpr std::string_view keyFileBlanks = " \t\r\n";

// The most a key file may hold. A key is far shorter; a larger file, or one that is not a regular file at all
// (a device such as /dev/zero, a FIFO that would wait for a writer), holds no key and is not read.
constexpr std::size_t maxKeyFileBytes = 64 * 1024;

}  // namespace

std::string Path() {
  if (auto dir = platform::userConfigDir()) return platform::inFolder(*dir, relativePath);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return platform::inFolder(home, relativePath);
  }
  return platform::inFolder("", relativePath);
}

KeyInForce Load() {
  if (const char* fromEnvironment = std::getenv(keyVariable);
      fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
    return {fromEnvironment, keyVariable};
  }
  const std::string path = Path();
  const auto content = platform::readSmallRegularFile(path, maxKeyFileBytes);
  if (!content) return {};
  const std::string_view key = trim(*content, keyFileBlanks);
  if (key.empty()) return {};
  return {std::string(key), path};
}

}  // namespace quorvel::keyfile
