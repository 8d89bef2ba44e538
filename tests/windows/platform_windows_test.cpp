// The Windows platform layer: the key file's place and owner-only access, the zone names shown, and the
// program's standard output as bytes.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "keyfile/keyfile.h"
#include "platform/config_dir.h"
#include "platform/local_time.h"
#include "platform/terminal.h"
#include "platform/wide_text.h"
#include "run_command.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The access list of a file or folder as SDDL text ("D:P(A;;FA;;;S-1-5-...)").
std::string accessList(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return "unreadable";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                       nullptr);
  std::string sddl = platform::fromWide(text);
  LocalFree(text);
  LocalFree(descriptor);
  return sddl;
}

std::string currentUser() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = sizeof buffer;
  GetTokenInformation(token, TokenUser, buffer, size, &size);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
  std::string text = platform::fromWide(sid);
  LocalFree(sid);
  return text;
}

using WindowsKeyFileTest = testing::CommandTest;

TEST_F(WindowsKeyFileTest, KeyFileLivesInAppDataWithOwnerOnlyAccess) {
  EXPECT_EQ(keyfile::Path(), configDir.string() + "\\quorvel\\api-key");
  ASSERT_TRUE(keyfile::Store("qk_first"));
  EXPECT_EQ(testing::readFile(keyFile()), "qk_first\n");
  const std::string user = currentUser();
  EXPECT_EQ(accessList(keyFile().parent_path()), "D:P(A;OICI;FA;;;" + user + ")");
  EXPECT_EQ(accessList(keyFile()), "D:P(A;;FA;;;" + user + ")");

  // A second key replaces the first whole, keeps the file's access list, and leaves no temporary file behind.
  ASSERT_TRUE(keyfile::Store("qk_second"));
  EXPECT_EQ(keyfile::Load().key, "qk_second");
  EXPECT_EQ(accessList(keyFile()), "D:P(A;;FA;;;" + user + ")");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(keyFile().parent_path())) ++entries;
  EXPECT_EQ(entries, 1);

  ASSERT_TRUE(keyfile::Forget());
  EXPECT_FALSE(fs::exists(keyFile()));
  EXPECT_TRUE(keyfile::Forget());  // nothing to delete is success
}

TEST_F(WindowsKeyFileTest, KeyFileWithCRLFIsRead) {
  saveKeyFile("qk_from_notepad\r\n");
  EXPECT_EQ(keyfile::Load().key, "qk_from_notepad");
}

TEST(WindowsPathTest, JoinsWithBackslashes) {
  EXPECT_EQ(platform::inFolder("C:\\Users\\a\\AppData\\Roaming", "quorvel/api-key"),
            "C:\\Users\\a\\AppData\\Roaming\\quorvel\\api-key");
  EXPECT_EQ(platform::inFolder("C:\\", "quorvel/api-key"), "C:\\quorvel\\api-key");
  EXPECT_EQ(platform::inFolder("", "quorvel/api-key"), "quorvel\\api-key");
}

// The zone is the computer's (the tests run with India Standard Time): its abbreviation where one is known,
// never Windows' long zone name.
TEST(WindowsZoneTest, KnownZoneHasItsAbbreviation) {
  const platform::LocalTime t = platform::toLocal(1767225600);  // 2026-01-01T00:00:00Z
  EXPECT_EQ(t.offsetSeconds, 19800);
  EXPECT_EQ(t.zone, "IST");
  EXPECT_EQ(t.hour, 5);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(platform::formatLocalRFC3339(1767225600), "2026-01-01T05:30:00+05:30");
  EXPECT_EQ(platform::formatUTC(-1), "1969-12-31T23:59:59Z");
}

TEST(WindowsConsoleTest, PipeAndFileAreNotTerminals) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(platform::isTerminal(_fileno(file)));
  std::fclose(file);
}

// The program writes "\n" line ends and UTF-8 bytes to a pipe, exactly as on Linux.
TEST(WindowsConsoleTest, StandardOutputIsBytes) {
  const std::string command = "\"" + std::string(QUORVEL_BINARY) + "\" --version";
  FILE* pipe = _popen(command.c_str(), "rb");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  EXPECT_EQ(_pclose(pipe), 0);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), '\n');
  EXPECT_EQ(output.find('\r'), std::string::npos) << output;
}

}  // namespace
}  // namespace quorvel
