// On Windows no socket is opened ahead: libcurl opens each connection itself.
#include "httpapi/connect_ahead.h"

#include <utility>

#include "httpapi/transport.h"

namespace quorvel::httpapi {

ConnectAhead::ConnectAhead(std::shared_ptr<Transport> transport, size_t most)
    : transport_(std::move(transport)), most_(most) {}

ConnectAhead::~ConnectAhead() = default;

void ConnectAhead::closeAll() {}

void ConnectAhead::reach(size_t) {}

void ConnectAhead::release() {}

curl_socket_t ConnectAhead::take(const curl_sockaddr&) { return CURL_SOCKET_BAD; }

}  // namespace quorvel::httpapi
