// The Windows platform layer: the key file's place and owner-only access, the zone names shown, and the
// program's standard output as bytes.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "keyfile/keyfile.h"
#include "platform/config_dir.h"
#include "platform/local_time.h"
#include "platform/owner_only.h"
#include "platform/terminal.h"
#include "platform/wide_text.h"
#include "fake_api.h"
#include "httpapi/session.h"
#include "run_command.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The access list of a security descriptor as SDDL text ("D:P(A;;FA;;;S-1-5-...)").
std::string accessListOf(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            &text, nullptr)) {
    return "unconvertible";
  }
  std::string sddl = platform::fromWide(text);
  LocalFree(text);
  return sddl;
}

// The access list of a file or folder.
std::string accessList(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return "unreadable";
  }
  std::string sddl = accessListOf(descriptor);
  LocalFree(descriptor);
  return sddl;
}

// Wine keeps no access lists on files: it turns them into Unix modes and back, and entries are lost on the way.
// There the tests check the lists the program asks for, on Windows also those the files have.
bool filesKeepAccessLists() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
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

TEST(WindowsOwnerOnlyTest, TheUserAloneHasAccessAndNothingIsInherited) {
  const std::string user = currentUser();
  auto folder = platform::ownerOnlyDescriptor(true);
  auto file = platform::ownerOnlyDescriptor(false);
  ASSERT_TRUE(folder && file);
  EXPECT_EQ(accessListOf(folder->get()), "D:P(A;OICI;FA;;;" + user + ")");
  EXPECT_EQ(accessListOf(file->get()), "D:P(A;;FA;;;" + user + ")");
}

using WindowsKeyFileTest = testing::CommandTest;

TEST_F(WindowsKeyFileTest, KeyFileLivesInAppDataWithOwnerOnlyAccess) {
  EXPECT_EQ(keyfile::Path(), configDir.string() + "\\quorvel\\api-key");
  ASSERT_TRUE(keyfile::Store("qk_first"));
  EXPECT_EQ(testing::readFile(keyFile()), "qk_first\n");
  const std::string user = currentUser();
  if (filesKeepAccessLists()) {
    EXPECT_EQ(accessList(keyFile().parent_path()), "D:P(A;OICI;FA;;;" + user + ")");
    EXPECT_EQ(accessList(keyFile()), "D:P(A;;FA;;;" + user + ")");
  }

  // A second key replaces the first whole, keeps the file's access list, and leaves no temporary file behind.
  ASSERT_TRUE(keyfile::Store("qk_second"));
  EXPECT_EQ(keyfile::Load().key, "qk_second");
  if (filesKeepAccessLists()) {
    EXPECT_EQ(accessList(keyFile()), "D:P(A;;FA;;;" + user + ")");
  }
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

// Each zone by its abbreviation where one is in common use, never by Windows' long zone name; others have
// none, and are shown by their offset. Daylight time by the zone's rules for the year.
TEST(WindowsZoneTest, AbbreviationWhereOneIsKnown) {
  struct Case {
    const char* zone;
    int64_t at;
    int64_t offset;
    const char* abbreviation;
    const char* local;
  } cases[] = {
      {"Asia/Kolkata", 1767225600, 19800, "IST", "2026-01-01T05:30:00+05:30"},  // 2026-01-01T00:00:00Z
      {"Europe/Berlin", 1767225600, 3600, "CET", "2026-01-01T01:00:00+01:00"},
      {"Europe/Berlin", 1782864000, 7200, "CEST", "2026-07-01T02:00:00+02:00"},  // 2026-07-01T00:00:00Z
      {"America/New_York", 1782864000, -14400, "EDT", "2026-06-30T20:00:00-04:00"},
      {"America/Santiago", 1782864000, -14400, "", "2026-06-30T20:00:00-04:00"},
      {"UTC", 1782864000, 0, "UTC", "2026-07-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    const platform::LocalTime t = platform::toLocal(c.at);
    EXPECT_EQ(t.offsetSeconds, c.offset) << c.zone;
    EXPECT_EQ(t.zone, c.abbreviation) << c.zone;
    EXPECT_EQ(platform::formatLocalRFC3339(c.at), c.local) << c.zone;
  }
  setenv("TZ", "Asia/Kolkata", 1);
  EXPECT_EQ(platform::formatUTC(-1), "1969-12-31T23:59:59Z");
}

// The user's Internet settings as Windows keeps them (DefaultConnectionSettings: a manual proxy with its bypass
// list, and a setup script), set for one test and put back afterwards.
class InternetSettings {
 public:
  InternetSettings(std::string_view proxies, std::string_view bypass, std::string_view scriptUrl = {}) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                    0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_, value, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      old_.emplace(size, '\0');
      RegQueryValueExW(key_, value, nullptr, nullptr, reinterpret_cast<BYTE*>(old_->data()), &size);
    }
    // Version, change count, flags, then the proxy list, the bypass list and the script's URL, each after its
    // length.
    std::string blob;
    auto add = [&blob](uint32_t number) { blob.append(reinterpret_cast<const char*>(&number), 4); };
    auto addText = [&](std::string_view text) {
      add(static_cast<uint32_t>(text.size()));
      blob += text;
    };
    add(0x46);
    add(0);
    add(PROXY_TYPE_DIRECT | (proxies.empty() ? 0 : PROXY_TYPE_PROXY) |
        (scriptUrl.empty() ? 0 : PROXY_TYPE_AUTO_PROXY_URL));
    addText(proxies);
    addText(bypass);
    addText(scriptUrl);
    blob.append(32, '\0');
    RegSetValueExW(key_, value, 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                   static_cast<DWORD>(blob.size()));
  }
  ~InternetSettings() {
    if (old_) {
      RegSetValueExW(key_, value, 0, REG_BINARY, reinterpret_cast<const BYTE*>(old_->data()),
                     static_cast<DWORD>(old_->size()));
    } else {
      RegDeleteValueW(key_, value);
    }
    RegCloseKey(key_);
  }
  InternetSettings(const InternetSettings&) = delete;
  InternetSettings& operator=(const InternetSettings&) = delete;

 private:
  static constexpr const wchar_t* value = L"DefaultConnectionSettings";
  static constexpr uint32_t PROXY_TYPE_DIRECT = 1, PROXY_TYPE_PROXY = 2, PROXY_TYPE_AUTO_PROXY_URL = 4;
  HKEY key_ = nullptr;
  std::optional<std::string> old_;
};

using WindowsNetworkTest = testing::CommandTest;

// Without a proxy variable in the environment, requests take the proxy of the user's Internet settings, except
// to the hosts it bypasses; a variable wins over the settings. OpenSSL's certificate variables, which Linux
// programs set, change nothing: the Windows trust store decides.
TEST_F(WindowsNetworkTest, RequestsTakeTheProxyOfTheUsersInternetSettings) {
  testing::FakeAPI proxy, api;
  const std::string proxyAddress = proxy.url().substr(7, proxy.url().size() - 10);  // 127.0.0.1:PORT
  const std::string deadProxy = "127.0.0.1:" + std::to_string(testing::unusedPort());
  setenv("SSL_CERT_DIR", "C:\\no\\such\\folder", 1);
  setenv("SSL_CERT_FILE", "C:\\no\\such\\file.pem", 1);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) unsetenv(name);
  {
    InternetSettings settings("https=" + deadProxy + ";http=" + proxyAddress, "*.bypassed.invalid;<local>");
    setenv("QUORVEL_API_URL", "http://api.quorvel.invalid/v1", 1);
    proxy.expect("GET", "http://api.quorvel.invalid/v1/account", testing::json(R"({"through":"settings"})"));
    auto viaSettings = httpapi::Session::Open("qk_key").Read("/account");
    ASSERT_TRUE(viaSettings) << viaSettings.error().message();
    EXPECT_EQ(*viaSettings, R"({"through":"settings"})");

    // Loopback is never sent through the proxy.
    setenv("QUORVEL_API_URL", api.url().c_str(), 1);
    api.expect("GET", "/v1/account", testing::json(R"({"through":"none"})"));
    auto direct = httpapi::Session::Open("qk_key").Read("/account");
    ASSERT_TRUE(direct) << direct.error().message();
    EXPECT_EQ(*direct, R"({"through":"none"})");
  }
  {
    InternetSettings settings(deadProxy, "");
    setenv("http_proxy", ("http://" + proxyAddress).c_str(), 1);
    setenv("QUORVEL_API_URL", "http://api.quorvel.invalid/v1", 1);
    proxy.expect("GET", "http://api.quorvel.invalid/v1/account", testing::json(R"({"through":"environment"})"));
    auto viaEnvironment = httpapi::Session::Open("qk_key").Read("/account");
    unsetenv("http_proxy");
    ASSERT_TRUE(viaEnvironment) << viaEnvironment.error().message();
    EXPECT_EQ(*viaEnvironment, R"({"through":"environment"})");
  }
  unsetenv("SSL_CERT_DIR");
  unsetenv("SSL_CERT_FILE");
  proxy.verify();
  api.verify();
}

// Without a proxy variable or a manual proxy, requests go where the user's proxy setup script says: through the
// proxy it names, or direct when it says DIRECT or cannot be fetched. The script is run once per host in a
// process, however many requests go there; loopback goes direct without asking it.
TEST_F(WindowsNetworkTest, RequestsFollowTheUsersProxySetupScript) {
  testing::FakeAPI scripts, proxy, api;
  const std::string proxyAddress = proxy.url().substr(7, proxy.url().size() - 10);  // 127.0.0.1:PORT
  const std::string scriptsBase = scripts.url().substr(0, scripts.url().size() - 3);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) unsetenv(name);
  scripts.expect("GET", "/proxy.pac",
                 testing::Reply{200,
                                "function FindProxyForURL(url, host) {\n"
                                "  if (shExpMatch(host, \"*.direct.invalid\")) return \"DIRECT\";\n"
                                "  return \"PROXY " + proxyAddress + "; DIRECT\";\n"
                                "}\n",
                                // WinHTTP would keep the connection, and the server wait for it at its end.
                                {{"Content-Type", "application/x-ns-proxy-autoconfig"}, {"Connection", "close"}}});
  auto read = [](const std::string& base) {
    setenv("QUORVEL_API_URL", base.c_str(), 1);
    return httpapi::Session::Open("qk_key").Read("/account");
  };
  {
    InternetSettings settings("", "", scriptsBase + "/proxy.pac");
    for (const char* through : {R"({"through":"script"})", R"({"through":"script again"})"}) {
      proxy.expect("GET", "http://api.quorvel.invalid/v1/account", testing::json(through));
      auto viaScript = read("http://api.quorvel.invalid/v1");
      ASSERT_TRUE(viaScript) << viaScript.error().message();
      EXPECT_EQ(*viaScript, through);
    }

    api.expect("GET", "/v1/account", testing::json(R"({"through":"none"})"));
    auto loopback = read(api.url());
    ASSERT_TRUE(loopback) << loopback.error().message();

    // Direct: the name is looked up by the program itself, and does not resolve.
    auto direct = read("http://api.direct.invalid/v1");
    ASSERT_FALSE(direct);
    EXPECT_NE(direct.error().message().find("api.direct.invalid"), std::string::npos) << direct.error().message();
  }
  {
    InternetSettings settings("", "", "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/proxy.pac");
    auto noScript = read("http://api.quorvel.invalid/v1");
    ASSERT_FALSE(noScript);
    EXPECT_NE(noScript.error().message().find("api.quorvel.invalid"), std::string::npos) << noScript.error().message();
  }
  scripts.verify();
  proxy.verify();
  api.verify();
}

TEST(WindowsConsoleTest, PipeAndFileAreNotTerminals) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(platform::isTerminal(_fileno(file)));
  std::fclose(file);
}

// The program writes "\n" line ends and UTF-8 bytes to a pipe, exactly as on Linux.
TEST(WindowsConsoleTest, StandardOutputIsBytes) {
  const std::string command = fmt::format("\"{}\" --version", QUORVEL_BINARY);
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
