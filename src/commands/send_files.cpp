// The files an email carries: bodies read whole, attachments encoded in Base64 as they are read.
#include <fmt/format.h>

#include "base/base64.h"
#include "commands/send.h"
#include "platform/file_reader.h"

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

// The file's bytes in Base64, encoded piece by piece straight into the text's final place.
Result<std::string> encodeFile(const std::string& path) {
  auto file = platform::FileReader::open(path);
  if (!file) return fail(file.error());
  constexpr std::size_t pieceSize = 3 * 256 * 1024;  // a multiple of 3: pieces encode without padding
  std::string piece(pieceSize, '\0');
  std::string encoded;
  encoded.reserve(base64Length(static_cast<std::size_t>(file->size())));
  for (;;) {
    auto n = file->readFull(piece.data(), piece.size());
    if (!n) return fail(n.error());
    const std::size_t at = encoded.size();
    const std::size_t length = at + base64Length(*n);
    encoded.resize_and_overwrite(length, [&](char* out, std::size_t) {  // the size is ours, see base64Encode
      base64EncodeTo(reinterpret_cast<const unsigned char*>(piece.data()), *n, out + at);
      return length;
    });
    if (*n < piece.size()) return encoded;
  }
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  auto content = platform::readWholeFile(path);
  if (!content) return fail(readError(path, content.error()));
  return content;
}

Result<std::vector<attachment>> readAttachments(const std::vector<std::string>& paths) {
  std::vector<attachment> files;
  files.reserve(paths.size());
  for (const auto& path : paths) {
    auto encoded = encodeFile(path);
    if (!encoded) return fail(readError(path, encoded.error()));
    files.push_back(attachment{lastPathElement(path), std::move(*encoded)});
  }
  return files;
}

}  // namespace quorvel::commands
