#include "keyfile/keyfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/quote.h"
#include "platform/descriptor_io.h"

namespace quorvel::keyfile {

namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t newFileMode = 0600;

// An error in the file system's own words: "open PATH: permission denied".
Error systemError(std::string_view operation, std::string_view path, int errorNumber = errno) {
  return Error(std::string(operation) + " " + std::string(path) + ": " + systemErrorText(errorNumber));
}

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes path and its missing parents with mode 700; folders that exist are left as they are.
[[nodiscard]] Result<void> makeFolders(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return fail(systemError("mkdir", path, ENOTDIR));
  }
  const std::string parent = parentOf(path);
  if (parent != path && parent != "." && parent != "/") {
    if (auto made = makeFolders(parent); !made) return made;
  }
  if (mkdir(path.c_str(), folderMode) != 0) {
    const int error = errno;
    // Someone else may have made it meanwhile.
    if (error == EEXIST && isFolder(path)) return {};
    return fail(systemError("mkdir", path, error));
  }
  return {};
}

// How many symbolic links in a row Store follows before it gives up, as the kernel does.
constexpr int maxLinks = 40;

// The file a save must replace: path itself, or the file its chain of symbolic links ends at (which need not
// exist yet), so that a linked key file keeps its link and its target gets the new key.
[[nodiscard]] Result<std::string> linkTarget(std::string path) {
  for (int followed = 0;; ++followed) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (followed == maxLinks) return fail(systemError("open", path, ELOOP));
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fail(systemError("readlink", path));
    if (static_cast<std::size_t>(n) == target.size()) return fail(systemError("readlink", path, ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : parentOf(path) + "/" + target;
  }
}

// A new file beside the key file, removed again unless it has been moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& folder) : path_(folder + "/.api-key.XXXXXX") {
    // mkostemp creates the file exclusively with mode 600 and a random name.
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) path_.clear();
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool closeFile() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  // Called once the file has taken the key file's name: there is nothing left to remove.
  void keep() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
};

// Makes a finished rename survive a crash; failing here loses nothing that has not already happened.
void syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

Result<void> Store(std::string_view key) {
  const std::string keyPath = Path();
  if (auto made = makeFolders(parentOf(keyPath)); !made) return made;
  const auto target = linkTarget(keyPath);
  if (!target) return fail(target.error());
  // The new file is made beside the file it replaces, so that the rename stays within one file system.
  const std::string& path = *target;
  const std::string folder = parentOf(path);

  TemporaryFile temporary(folder);
  if (temporary.fd() < 0) return fail(systemError("open", path));
  std::string content(key);
  content += '\n';
  if (!platform::writeAll(temporary.fd(), content)) return fail(systemError("write", path));
  if (fsync(temporary.fd()) != 0) return fail(systemError("sync", path));

  // The new file takes over the old one's permissions; a first key file is owner-only.
  struct stat old;
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 0777) : newFileMode;
  if (fchmod(temporary.fd(), mode) != 0) return fail(systemError("chmod", path));
  if (!temporary.closeFile()) return fail(systemError("close", path));

  if (rename(temporary.path().c_str(), path.c_str()) != 0) {
    return fail(Error("rename " + temporary.path() + " " + path + ": " + systemErrorText(errno)));
  }
  temporary.keep();
  syncFolder(folder);
  return {};
}

Result<void> Forget() {
  const std::string path = Path();
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return fail(systemError("remove", path));
  return {};
}

}  // namespace quorvel::keyfile
