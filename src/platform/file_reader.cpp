#include "platform/file_reader.h"

#include <algorithm>
#include <cerrno>

#include "base/quote.h"

namespace quorvel::platform {

Result<std::string> FileReader::readRest(std::optional<std::size_t> maxBytes) {
  std::string content;
  // One byte more than the size, so that the end shows at once; a file that grew keeps being read, up to one
  // byte past the limit, which is enough to tell that it is too large.
  std::size_t capacity = static_cast<std::size_t>(size_) + 1;
  for (;;) {
    if (maxBytes) capacity = std::min(capacity, *maxBytes + 1 - content.size());
    const std::size_t before = content.size();
    content.resize(before + capacity);
    auto n = readFull(content.data() + before, capacity);
    if (!n) return fail(n.error());
    content.resize(before + *n);
    if (maxBytes && content.size() > *maxBytes) return fail(systemErrorText(EFBIG));
    if (*n < capacity) return content;
    capacity = 64 * 1024;
  }
}

Result<std::string> readWholeFile(const std::string& path) {
  auto file = FileReader::open(path);
  if (!file) return fail(file.error());
  return file->readRest(std::nullopt);
}

Result<std::string> readSmallRegularFile(const std::string& path, std::size_t maxBytes) {
  auto file = FileReader::openRegular(path, maxBytes);
  if (!file) return fail(file.error());
  return file->readRest(maxBytes);
}

}  // namespace quorvel::platform
