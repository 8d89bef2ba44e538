/*
 * These tests cover the key file functions: Path picks where the key lives, Store writes it, Load
 * finds the key in force and Forget removes the file. Each test runs against its own configuration
 * folder under a fresh temporary root, and the fixture restores the environment afterwards. Store
 * is checked for writing a new file beside the target and renaming it into place. That means a
 * failed write leaves the old key whole, no temporary file is left behind, an existing file keeps
 * its mode and links are written through. Load is checked for preferring the environment variable
 * and for refusing files that are not small and regular.
 */
#include "keyfile/keyfile.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/config_dir.h"

namespace quorvel::keyfile {
namespace {

namespace fs = std::filesystem;

// Each test gets its own configuration folder in a fresh temporary folder, with the environment put back after.
class KeyFileTest : public ::testing::Test {
 protected:
  // The variables the tests change are recorded first so TearDown can put them back exactly,
  // including "not set".
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME", "QUORVEL_API_KEY"}) {
      const char* value = std::getenv(name);
      savedEnvironment_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::string pattern = (fs::path(::testing::TempDir()) / "keyfile-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the new folder's real name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The configuration folder is not created here, so tests start with nothing on disk under
    // root_.
    config_ = root_ / "config";
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // Unsetting the variable makes Load read the key file unless a test sets the variable itself.
    unsetenv("QUORVEL_API_KEY");
  }

  void TearDown() override {
    for (const auto& [name, value] : savedEnvironment_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // Folders a test made unreadable must be opened again before they can be removed.
    for (const auto& entry : fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied)) {
      std::error_code linkLoop;  // a test may leave a loop of links behind
      if (entry.is_directory(linkLoop)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(root_);
  }

  fs::path folder() const { return config_ / "quorvel"; }
  fs::path keyPath() const { return folder() / "api-key"; }

  // The default mode 0600 matches what Store itself gives a new key file.
  void writeKeyFile(const std::string& content, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(folder());
    std::ofstream(keyPath(), std::ios::binary) << content;
    fs::permissions(keyPath(), mode);
  }

  static std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  static unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // The 07777 mask keeps the setuid, setgid and sticky bits too, so any stray special bit would
    // fail the comparisons.
    return info.st_mode & 07777;
  }

  // The names in the key folder: a failed or finished Store leaves no temporary file behind.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename());
    return names;
  }

  fs::path root_;
  fs::path config_;

 private:
  // The value is nullopt when a variable was unset, so TearDown can unset it again rather than set
  // it empty.
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

TEST_F(KeyFileTest, PathFollowsTheConfigurationFolder) {
  EXPECT_EQ(Path(), keyPath().string());

  // A relative XDG_CONFIG_HOME is skipped in favour of HOME plus .config.
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(Path(), "/home/someone/.config/quorvel/api-key");

  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "", 1);
  // With no usable folder, Path still returns a relative path, while userConfigDir reports the
  // error.
  EXPECT_EQ(Path(), "quorvel/api-key");
  const auto dir = platform::userConfigDir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
}

TEST_F(KeyFileTest, StoreMakesOwnerOnlyFolderAndFile) {
  // Store must create each missing parent owner-only, so config_ itself ends at 0700.
  config_ = root_ / "missing" / "parents";
  setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  ASSERT_TRUE(Store("qv_live_123"));
  EXPECT_EQ(contentOf(keyPath()), "qv_live_123\n");
  EXPECT_EQ(modeOf(keyPath()), 0600u);
  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(modeOf(config_), 0700u);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"api-key"});
}

TEST_F(KeyFileTest, StoreLeavesAnExistingFolderAsItIs) {
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms(0755));
  ASSERT_TRUE(Store("k"));
  // An existing folder's mode is left alone, even a wider 0755.
  EXPECT_EQ(modeOf(folder()), 0755u);
}

TEST_F(KeyFileTest, StoreOverAnOldFileKeepsItsModeAndLeavesOneLine) {
  writeKeyFile("old-key-that-is-longer\nsecond line\n", fs::perms(0640));
  ASSERT_TRUE(Store("new"));
  EXPECT_EQ(contentOf(keyPath()), "new\n");
  // Replacing the file keeps its 0640 mode and drops every old line, not just the first.
  EXPECT_EQ(modeOf(keyPath()), 0640u);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"api-key"});
}

TEST_F(KeyFileTest, FailedWriteLeavesTheOldKeyWhole) {
  writeKeyFile("old\n");
  // A file size limit stops the write for every user, root included.
  struct rlimit oldLimit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  struct rlimit small = oldLimit;
  small.rlim_cur = 4;
  // SIGXFSZ is ignored so that exceeding the 4-byte limit makes the write return an error instead
  // of ending the test process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto stored = Store("a-key-longer-than-four-bytes");
  // The limit and handler are restored before any assertion can return early and leave them in
  // force.
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(stored);
  // The error names the key path, not the temporary file, and no temporary file remains.
  EXPECT_EQ(stored.error().message(), "write " + keyPath().string() + ": file too large");
  EXPECT_EQ(contentOf(keyPath()), "old\n");
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"api-key"});
}

TEST_F(KeyFileTest, ReadOnlyFolderLeavesTheOldKeyWhole) {
  if (geteuid() == 0) GTEST_SKIP() << "root is not held back by folder permissions";
  writeKeyFile("old\n");
  // Mode 0500 stops files from being created in the folder, so Store fails while opening the new
  // file, before it touches the old one.
  fs::permissions(folder(), fs::perms(0500));
  const auto stored = Store("new");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "open " + keyPath().string() + ": permission denied");
  EXPECT_EQ(contentOf(keyPath()), "old\n");
}

TEST_F(KeyFileTest, StoreReportsWhatBlocksTheFile) {
  // The folder's name taken by a file.
  fs::create_directories(config_);
  std::ofstream(folder()) << "not a folder";
  auto stored = Store("k");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "mkdir " + folder().string() + ": not a directory");

  // The key file's name taken by a folder: the new file cannot be moved there, and is removed again.
  fs::remove(folder());
  fs::create_directories(keyPath() / "inside");
  stored = Store("k");
  ASSERT_FALSE(stored);
  const std::string message = stored.error().message();
  // The rename error starts with the temporary file's name, a hidden ".api-key." name with a
  // suffix in the key folder, and ends with the target.
  EXPECT_TRUE(message.starts_with("rename " + folder().string() + "/.api-key.")) << message;
  const std::string target = keyPath().string() + ": is a directory";
  EXPECT_TRUE(message.ends_with(target)) << message;
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"api-key"});
}

TEST_F(KeyFileTest, LoadPrefersTheVariableUnchanged) {
  writeKeyFile("from-file\n");
  setenv("QUORVEL_API_KEY", "  from-env ", 1);
  const KeyInForce key = Load();
  EXPECT_EQ(key.key, "  from-env ");
  EXPECT_EQ(key.source, "QUORVEL_API_KEY");

  // An empty variable falls through to the file.
  setenv("QUORVEL_API_KEY", "", 1);  // empty counts as not set
  EXPECT_EQ(Load().key, "from-file");
}

TEST_F(KeyFileTest, LoadTrimsBlanksAroundTheSavedKey) {
  // Blanks, tabs, carriage returns and trailing newlines around the saved key are stripped.
  writeKeyFile(" \t qv_live_123 \r\n\n");
  const KeyInForce key = Load();
  EXPECT_EQ(key.key, "qv_live_123");
  EXPECT_EQ(key.source, keyPath().string());
}

TEST_F(KeyFileTest, LoadGivesNothingWhenTheFileGivesNoKey) {
  auto expectNone = [](const char* what) {
    const KeyInForce key = Load();
    EXPECT_EQ(key.key, "") << what;
    EXPECT_EQ(key.source, "") << what;
  };
  expectNone("no file");
  writeKeyFile(" \n\t\r\n");
  expectNone("only blanks");
  fs::remove(keyPath());
  // A folder at the key path gives no key and no error.
  fs::create_directories(keyPath());
  expectNone("a folder in its place");
}

TEST_F(KeyFileTest, LoadGivesNothingForAnUnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  writeKeyFile("secret\n", fs::perms::none);
  EXPECT_EQ(Load().key, "");
  EXPECT_EQ(Load().source, "");
}

// Only a regular file of at most 64 KiB is read: a device would be read until memory runs out, a FIFO would
// wait for a writer for ever, and a cut-off key must never be sent.
TEST_F(KeyFileTest, LoadReadsOnlyASmallRegularFile) {
  // Exactly 65536 bytes are accepted and 65537 are refused whole, so a key is never cut short.
  const std::string limitKey(64 * 1024, 'k');
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string key;
  } cases[] = {
      {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ""},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, ""},
      {"64 KiB and one byte", [&](const fs::path& p) { std::ofstream(p) << limitKey << "k"; }, ""},
      {"64 KiB", [&](const fs::path& p) { std::ofstream(p) << limitKey; }, limitKey},
      {"a link to a key", [&](const fs::path& p) {
         std::ofstream(root_ / "elsewhere") << "linked\n";
         fs::create_symlink(root_ / "elsewhere", p);
       }, "linked"},
  };
  // Each case starts from an empty key path and no "elsewhere" file, so one case's leftovers
  // cannot change the next.
  for (const auto& c : cases) {
    fs::create_directories(folder());
    fs::remove(keyPath());
    fs::remove(root_ / "elsewhere");
    c.make(keyPath());
    const KeyInForce loaded = Load();
    EXPECT_EQ(loaded.key, c.key) << c.what;
    EXPECT_EQ(loaded.source, c.key.empty() ? "" : keyPath().string()) << c.what;
  }
}

// A linked key file stays a link: the file it leads to (relative links and chains followed, a missing one made)
// gets the key, through a new file beside it, and keeps its mode.
TEST_F(KeyFileTest, StoreWritesThroughALinkBesideItsTarget) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(folder());
  auto entries = [](const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };

  std::ofstream(elsewhere / "key") << "old\n";
  fs::permissions(elsewhere / "key", fs::perms(0640));
  // Relative links resolve from their own folder: config/quorvel/../../elsewhere/middle reaches
  // root_/elsewhere/middle, and its "key" then reaches elsewhere/key.
  fs::create_symlink("../../elsewhere/middle", keyPath());
  fs::create_symlink("key", elsewhere / "middle");
  ASSERT_TRUE(Store("new"));
  EXPECT_TRUE(fs::is_symlink(keyPath()));
  EXPECT_TRUE(fs::is_symlink(elsewhere / "middle"));
  EXPECT_EQ(contentOf(elsewhere / "key"), "new\n");
  EXPECT_EQ(modeOf(elsewhere / "key"), 0640u);
  EXPECT_EQ(Load().key, "new");
  // The new file is made beside the target and renamed onto it, leaving only key and middle in
  // elsewhere.
  EXPECT_EQ(entries(elsewhere), (std::vector<std::string>{"key", "middle"}));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"api-key"});

  fs::remove(elsewhere / "key");  // a link to nothing yet: the target is made, owner-only
  ASSERT_TRUE(Store("first"));
  EXPECT_EQ(contentOf(elsewhere / "key"), "first\n");
  EXPECT_EQ(modeOf(elsewhere / "key"), 0600u);

  fs::remove(elsewhere / "key");  // a loop of links is refused, and nothing is written
  fs::create_symlink("middle", elsewhere / "key");
  const auto looped = Store("k");
  ASSERT_FALSE(looped);
  // Once key and middle point at each other, resolving the target fails with the system's
  // link-loop error.
  EXPECT_TRUE(looped.error().message().ends_with(": too many levels of symbolic links")) << looped.error().message();
}

TEST_F(KeyFileTest, ForgetRemovesTheFileAndAMissingOneIsFine) {
  ASSERT_TRUE(Store("k"));
  ASSERT_TRUE(Forget());
  EXPECT_FALSE(fs::exists(keyPath()));
  // A second Forget succeeds even though no file is left.
  EXPECT_TRUE(Forget());
  EXPECT_EQ(Load().key, "");
}

TEST_F(KeyFileTest, ForgetReportsOtherFailures) {
  fs::create_directories(keyPath() / "inside");
  const auto forgotten = Forget();
  ASSERT_FALSE(forgotten);
  // Removing a non-empty folder at the key path is reported with the operation and the path.
  EXPECT_EQ(forgotten.error().message(), "remove " + keyPath().string() + ": is a directory");
}

}  // namespace
}  // namespace quorvel::keyfile
