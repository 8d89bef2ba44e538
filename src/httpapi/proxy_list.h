// The proxy a request takes under Windows' proxy settings: a proxy list ("host:port", or one per scheme as
// "http=host:port;https=host:port") and a bypass list ("<local>;*.example.com;10.*"), as the user's Internet
// settings hold them.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::httpapi {

// The proxy for a request to host (as a URL spells it, "[::1]" for IPv6) over scheme ("http" or "https"), or ""
// to connect directly. The proxy named for the scheme wins over one named without a scheme; a scheme the list
// names no proxy for goes direct. Direct as well: hosts the bypass list matches (whole host name, any case,
// "*" standing for any run of characters; "<local>" for a name without a dot), and loopback hosts (localhost,
// 127.x.x.x, [::1]) unless the list holds "<-loopback>".
std::string proxyFromLists(std::string_view proxies, std::string_view bypass, std::string_view scheme,
                           std::string_view host);

// Whether a request to host goes direct whatever proxy is named: the hosts the bypass list matches and loopback,
// as above.
bool bypassesProxy(std::string_view bypass, std::string_view scheme, std::string_view host);

}  // namespace quorvel::httpapi
