// HTTPS on Windows: the linked libcurl offers HTTP/2 through Schannel, and requests to a server that speaks it
// negotiate it by ALPN and share one connection. The server is Node.js on Wine's Linux side, with a certificate
// made for the test and trusted through the user's Windows root store while the test runs.
#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "httpapi/session.h"
#include "platform/wide_text.h"
#include "run_command.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(WindowsLibcurlTest, OffersHttp2OverSchannel) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->features & CURL_VERSION_HTTP2, 0) << "libcurl was built without nghttp2";
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_EQ(std::string(info->ssl_version), "Schannel");
  ASSERT_NE(info->nghttp2_version, nullptr);
}

// tests/windows/https_h2_server.js, started through Wine as a Linux process with a new key and certificate for
// "localhost" from openssl, in a folder of its own. Wine connects no pipe to a Linux process, so the server tells
// its port and certificate in a file, and ends when that file is removed.
class LinuxHttpsServer {
 public:
  LinuxHttpsServer() {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    folder_ = fs::temp_directory_path() / ("quorvel-https-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_);
    char* unixFolder = unixName(folder_.c_str());
    if (unixFolder == nullptr) {
      ADD_FAILURE() << "Wine has no Linux name for " << folder_;
      return;
    }
    const std::string script =
        "PATH=/usr/local/bin:/usr/bin:/bin; cd \\\"$1\\\" && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext subjectAltName=DNS:localhost "
        "-keyout key.pem -out cert.pem 2>/dev/null && exec node \\\"$0\\\" .";
    std::wstring commandLine = L"Z:\\bin\\sh -c \"" + platform::toWide(script) + L"\" \"" +
                               platform::toWide(QUORVEL_SOURCE_DIR "/tests/windows/https_h2_server.js") + L"\" \"" +
                               platform::toWide(unixFolder) + L"\"";
    HeapFree(GetProcessHeap(), 0, unixFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child)) {
      ADD_FAILURE() << "could not start /bin/sh through Wine: " << GetLastError();
      return;
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // The key is made and Node.js started in a few seconds, even on a loaded machine.
    for (int waited = 0; waited < 600 && !fs::exists(folder_ / "server.txt"); ++waited) Sleep(100);
    std::ifstream told(folder_ / "server.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(told)), std::istreambuf_iterator<char>());
    const size_t lineEnd = text.find('\n');
    if (lineEnd == std::string::npos || text.find("-----END CERTIFICATE-----") == std::string::npos) {
      ADD_FAILURE() << "the HTTPS server (openssl and Node.js on the Linux side) did not start: " << text;
      return;
    }
    port_ = std::atoi(text.substr(0, lineEnd).c_str());
    certificate_ = text.substr(lineEnd + 1);
  }
  ~LinuxHttpsServer() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  LinuxHttpsServer(const LinuxHttpsServer&) = delete;
  LinuxHttpsServer& operator=(const LinuxHttpsServer&) = delete;

  int port() const { return port_; }
  const std::string& certificatePEM() const { return certificate_; }

 private:
  fs::path folder_;
  int port_ = 0;
  std::string certificate_;
};

// A certificate in the current user's root store, where Schannel looks for the roots it trusts, until destroyed.
// (Wine's Schannel checks no server certificate today, so there the test would pass without it.)
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& pem) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
      ADD_FAILURE() << "not a PEM certificate: " << pem;
      return;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                         nullptr, nullptr);
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store_ == nullptr ||
        !CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, &added_)) {
      ADD_FAILURE() << "could not add the test's certificate to the root store: " << GetLastError();
    }
  }
  ~TrustedRoot() {
    if (added_ != nullptr) CertDeleteCertificateFromStore(added_);  // frees the context too
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

using WindowsHttpsTest = testing::CommandTest;

// A single request negotiates HTTP/2; chains read together share one connection as streams rather than open one
// each.
TEST_F(WindowsHttpsTest, RequestsNegotiateHttp2AndChainsShareOneConnection) {
  if (!underWine()) GTEST_SKIP() << "the test's HTTPS server runs on Wine's Linux side";
  LinuxHttpsServer server;
  ASSERT_GT(server.port(), 0);
  TrustedRoot trusted(server.certificatePEM());
  setenv("QUORVEL_API_URL", ("https://localhost:" + std::to_string(server.port()) + "/v1").c_str(), 1);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) unsetenv(name);

  auto single = httpapi::Session::Open("qk_key").Read("/account");
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_EQ(nlohmann::json::parse(*single)["http"], "2.0") << *single;

  std::vector<std::vector<std::string>> chains;
  for (int i = 0; i < 20; ++i) chains.push_back({"/a/" + std::to_string(i), "/b/" + std::to_string(i)});
  auto results = httpapi::Session::Open("qk_key").ReadChains(chains);
  std::set<int> connections;
  for (const auto& chain : results) {
    for (const auto& result : chain) {
      ASSERT_TRUE(result) << result.error().message();
      auto answer = nlohmann::json::parse(*result);
      EXPECT_EQ(answer["http"], "2.0") << *result;
      connections.insert(answer["connection"].get<int>());
    }
  }
  EXPECT_EQ(connections.size(), 1u);
}

}  // namespace
}  // namespace quorvel
