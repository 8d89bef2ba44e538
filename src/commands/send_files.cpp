// The files an email carries: bodies read whole, attachments encoded in Base64 as they are read.
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/base64.h"
#include "commands/send.h"
#include "httpapi/session.h"
#include "platform/file_reader.h"
#include "platform/large_memory.h"

namespace quorvel::commands {

namespace {

Error readError(const std::string& path, Error cause) {
  return Error::wrap(fmt::format("Couldn't read {}: ", path), std::move(cause));
}

// The text after the path's last separator.
std::string lastPathElement(const std::string& path) {
#ifdef _WIN32
  const auto separator = path.find_last_of("/\\");
#else
  const auto separator = path.rfind('/');
#endif
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The file's bytes in Base64 appended to out, encoded piece by piece straight into their final place.
Result<void> appendEncodedFile(const std::string& path, std::string& out) {
  auto file = platform::FileReader::open(path);
  if (!file) return fail(file.error());
  constexpr std::size_t pieceSize = 3 * 256 * 1024;  // a multiple of 3: pieces encode without padding
  std::string piece(pieceSize, '\0');
  for (;;) {
    auto n = file->readFull(piece.data(), piece.size());
    if (!n) return fail(n.error());
    const std::size_t at = out.size();
    const std::size_t length = at + base64Length(*n);
    out.resize_and_overwrite(length, [&](char* text, std::size_t) {  // the size is ours, see base64Encode
      base64EncodeTo(reinterpret_cast<const unsigned char*>(piece.data()), *n, text + at);
      return length;
    });
    if (*n < piece.size()) return {};
  }
}

// The file's size as the system tells it now, or 0 when it cannot: only for reserving room.
std::size_t sizeHint(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  auto content = platform::readWholeFile(path);
  if (!content) return fail(readError(path, content.error()));
  return content;
}

Result<std::string> encodeWithAttachments(nlohmann::json body, const std::vector<std::string>& paths) {
  if (paths.empty()) return httpapi::encodeBody(body);
  // The body is encoded with every content empty; each file's Base64 then goes between the quotes of its
  // empty content. Quotes inside texts are escaped, so those bytes stand only where a member is.
  constexpr std::string_view emptyContent = R"("content_base64":")";
  nlohmann::json list = nlohmann::json::array();
  for (const auto& path : paths) list.push_back({{"filename", lastPathElement(path)}, {"content_base64", ""}});
  body["attachments"] = std::move(list);
  auto skeleton = httpapi::encodeBody(body);
  if (!skeleton) return fail(skeleton.error());

  std::size_t total = skeleton->size();
  for (const auto& path : paths) total += base64Length(sizeHint(path));
  std::string out;
  out.reserve(total);
  platform::preferHugePages(out.data(), out.capacity());
  std::size_t copied = 0;
  std::size_t at = skeleton->find(R"("attachments":[)");
  for (const auto& path : paths) {
    at = skeleton->find(emptyContent, at) + emptyContent.size();
    out.append(*skeleton, copied, at - copied);
    copied = at;
    if (auto encoded = appendEncodedFile(path, out); !encoded) return fail(readError(path, encoded.error()));
  }
  out.append(*skeleton, copied);
  return out;
}

}  // namespace quorvel::commands
