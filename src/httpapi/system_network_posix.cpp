/*
 * Takes the certificate file and folder from SSL_CERT_FILE and SSL_CERT_DIR at each call, ignoring
 * scheme and host and leaving the proxy to libcurl.
 */
#include "httpapi/system_network.h"

#include <cstdlib>

namespace quorvel::httpapi {
namespace {

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

NetworkSettings systemNetworkSettings(std::string_view, std::string_view) {
  return {environment("SSL_CERT_FILE"), environment("SSL_CERT_DIR"), std::nullopt};
}

}  // namespace quorvel::httpapi
