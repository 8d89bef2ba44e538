// The environment the HTTP client honours as other clients on Linux do: the proxy variables, and SSL_CERT_FILE
// for the certificates it trusts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fake_api.h"
#include "httpapi/session.h"

namespace quorvel::testing {
namespace {

// Sets a variable for one test, or unsets it for nullptr, and puts the old value back afterwards.
class Variable {
 public:
  // Copies the old value before changing it but keeps the name pointer itself, so the name must
  // outlive the object; the literals used here do.
  Variable(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Restores the saved value, or unsets the variable when it had none before.
  ~Variable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The .invalid host cannot resolve, so an answer proves the request went through the proxy, and
// no_proxy is unset so nothing bypasses it. Through a proxy the request line carries the absolute
// URL, which is why the expected target is the full URL.
TEST(HttpEnvironment, RequestsGoThroughTheProxyOfTheEnvironment) {
  FakeAPI proxy;
  // Drops the last three characters, the /v1 suffix.
  std::string proxyURL = proxy.url().substr(0, proxy.url().size() - 3);  // without "/v1"
  Variable base("QUORVEL_API_URL", "http://api.quorvel.invalid/v1");
  Variable httpProxy("http_proxy", proxyURL.c_str());
  Variable noProxy("no_proxy", nullptr);
  proxy.expect("GET", "http://api.quorvel.invalid/v1/account", json(R"({"account":{}})"));
  auto answer = httpapi::Session::Open("qk_key").Read("/account");
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, R"({"account":{}})");
  proxy.verify();
}

// Makes one connect to the port on loopback and returns true when something listens; the socket is
// closed either way.
bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// openssl s_server, run in a child process, serves a one-day self-signed certificate for
// 127.0.0.1. SSL_CERT_DIR stays unset throughout, so only SSL_CERT_FILE decides trust. Unset, it
// gives the self-signed error; a missing file gives its own message; the certificate itself
// succeeds.
TEST(HttpEnvironment, TrustsTheCertificatesOfSSLCertFile) {
  char pattern[] = "/tmp/quorvel-tls-XXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                     "subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";
  int port = unusedPort();
  pid_t server = fork();
  if (server == 0) {
    // The child's output is discarded so that it cannot mix with the test's.
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::string accept = std::to_string(port);
    execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key", key.c_str(),
           "-www", "-quiet", static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit leaves the copied atexit handlers and stdio buffers of
    // the parent untouched.
    _exit(127);
  }
  // Waits at most 200 × 25 ms = 5 s for the server to listen.
  for (int i = 0; i < 200 && !accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));

  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/v1";
  Variable base("QUORVEL_API_URL", url.c_str());
  Variable certDir("SSL_CERT_DIR", nullptr);
  {
    Variable certFile("SSL_CERT_FILE", nullptr);
    auto untrusted = httpapi::Session::Open("qk_key").Read("/account");
    ASSERT_FALSE(untrusted);
    const std::string& message = untrusted.error().message();
    EXPECT_TRUE(message.starts_with("could not reach the API: ")) << message;
    EXPECT_NE(message.find("self-signed certificate"), std::string::npos) << message;
  }
  {
    // A missing file of CA certificates fails as a missing system store does, and the cause says which.
    std::string missing = (dir / "missing.pem").string();
    Variable certFile("SSL_CERT_FILE", missing.c_str());
    auto unreadable = httpapi::Session::Open("qk_key").Read("/account");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message(),
              "could not reach the API: the CA certificates named by SSL_CERT_FILE (" + missing + ") could not be read");
  }
  {
    Variable certFile("SSL_CERT_FILE", cert.c_str());
    auto trusted = httpapi::Session::Open("qk_key").Read("/account");
    ASSERT_TRUE(trusted) << trusted.error().message();
  }
  // Stops and reaps the server before the temporary directory is removed.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvel::testing
