// What this system's own settings add to a request beyond libcurl's defaults: the certificates it trusts and
// the proxy it takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::httpapi {

struct NetworkSettings {
  const char* caFile = nullptr;  // a file of CA certificates to trust instead of the system's
  const char* caDir = nullptr;   // a folder of them
  // The proxy ("" to connect directly); unset to leave it to libcurl, which follows the proxy variables of the
  // environment (http_proxy, https_proxy, all_proxy, no_proxy).
  std::optional<std::string> proxy;
};

// Linux: SSL_CERT_FILE and SSL_CERT_DIR when set, as other clients there honour them; no proxy beyond the
// environment's. Windows: the Windows trust store only (SSL_CERT_FILE and SSL_CERT_DIR, meant for OpenSSL, are
// ignored), and, when the environment names no proxy, the proxy of the user's Internet settings for a request
// to host over scheme.
NetworkSettings systemNetworkSettings(std::string_view scheme, std::string_view host);

}  // namespace quorvel::httpapi
