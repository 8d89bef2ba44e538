// The saved API key: the file api-key in the folder quorvel of the user's configuration folder, holding the key
// and a newline, owner-only. QUORVEL_API_KEY, when set and not empty, takes its place without touching it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvel::keyfile {

// The key file's path, computed afresh on every call. Falls back to $HOME, then to a relative path.
std::string Path();

struct KeyInForce {
  std::string key;     // empty when there is none
  std::string source;  // "QUORVEL_API_KEY", the key file's path, or empty
};

// The key in force. Never fails: any problem with the file gives an empty key and source, and so does anything
// but a regular file of at most 64 KiB (a device, a FIFO, a folder, a larger file), which is not read.
KeyInForce Load();

// Saves key and a newline. The folder is made (700) when missing. When the key file is a symbolic link, the
// file it leads to is saved and the link kept. The new content is written to a new file beside the old one
// and moved into place, so a failure leaves any earlier key whole; the file keeps the old
// file's permissions, 600 for a new one. Errors are the file system's, as "open PATH: permission denied".
[[nodiscard]] Result<void> Store(std::string_view key);

// Deletes the key file; a missing file is success.
[[nodiscard]] Result<void> Forget();

}  // namespace quorvel::keyfile
