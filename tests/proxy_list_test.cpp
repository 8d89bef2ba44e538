/*
 * Table-driven checks that proxyFromLists, given a proxy list, a bypass list, a scheme and a host,
 * returns the proxy to use, or an empty string for a direct connection. Each ProxyCase row becomes
 * one parameterized test named after its first field, so a failure names the rule it breaks. The
 * rows cover one proxy for every scheme, per-scheme entries, bypass patterns with wildcards and
 * scheme prefixes, and the rules for local names and loopback hosts.
 */
#include "httpapi/proxy_list.h"

#include <gtest/gtest.h>

namespace quorvel::httpapi {
namespace {

// One row of the table. The two lists, the scheme and the host go in, and proxy is the answer
// expected back. All fields are C strings, so each row is written as literals.
struct ProxyCase {
  const char* name;
  const char* proxies;
  const char* bypass;
  const char* scheme;
  const char* host;
  const char* proxy;  // "" for a direct connection
};

class ProxyListTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyListTest, ChoosesTheProxyOrADirectConnection) {
  const ProxyCase& c = GetParam();
  EXPECT_EQ(proxyFromLists(c.proxies, c.bypass, c.scheme, c.host), c.proxy);
}

// Read together, the rows give these rules. An entry naming the scheme beats a bare one:
// schemeWinsOverAll gives secure:2. A list that names only other schemes goes direct. A bypass
// entry must match the whole host unless a * stands for part of it. A scheme prefix limits a
// bypass entry to that scheme. <local> covers only names without a dot. Loopback hosts go direct
// in any case unless <-loopback> is listed.
INSTANTIATE_TEST_SUITE_P(
    ProxyList, ProxyListTest,
    ::testing::Values(
        ProxyCase{"oneForAll", "proxy.corp:8080", "", "https", "api.quorvel.com", "proxy.corp:8080"},
        ProxyCase{"noList", "", "", "https", "api.quorvel.com", ""},
        ProxyCase{"perScheme", "http=web:80;https=secure:443", "", "https", "api.quorvel.com", "secure:443"},
        ProxyCase{"perSchemeAnyCaseAndBlanks", " HTTP=web:80 ; HTTPS=secure:443 ", "", "http", "a.example", "web:80"},
        ProxyCase{"schemeWinsOverAll", "all:1;https=secure:2", "", "https", "a.example", "secure:2"},
        ProxyCase{"schemeNotNamedGoesDirect", "http=web:80;ftp=files:21", "", "https", "a.example", ""},
        ProxyCase{"proxyWithScheme", "http://proxy.corp:3128", "", "https", "a.example", "http://proxy.corp:3128"},
        ProxyCase{"bypassWholeName", "p:1", "intranet.corp;api.quorvel.com", "https", "API.Quorvel.com", ""},
        ProxyCase{"bypassNotAPartOfTheName", "p:1", "quorvel.com", "https", "api.quorvel.com", "p:1"},
        ProxyCase{"bypassWildcard", "p:1", "*.quorvel.com", "https", "api.quorvel.com", ""},
        ProxyCase{"bypassWildcardInside", "p:1", "10.*.7", "http", "10.1.2.7", ""},
        ProxyCase{"bypassWildcardMisses", "p:1", "*.quorvel.org, 10.*", "https", "api.quorvel.com", "p:1"},
        ProxyCase{"bypassForOtherScheme", "p:1", "http://api.quorvel.com", "https", "api.quorvel.com", "p:1"},
        ProxyCase{"bypassForThisScheme", "p:1", "https://api.*", "https", "api.quorvel.com", ""},
        ProxyCase{"localNameWithoutDot", "p:1", "<local>", "http", "intranet", ""},
        ProxyCase{"localSkipsDottedName", "p:1", "<local>", "http", "intranet.corp", "p:1"},
        ProxyCase{"loopbackDirect", "p:1", "", "http", "127.0.0.1", ""},
        ProxyCase{"localhostDirect", "p:1", "", "http", "LocalHost", ""},
        ProxyCase{"ipv6LoopbackDirect", "p:1", "", "http", "[::1]", ""},
        ProxyCase{"loopbackThroughProxyWhenAsked", "p:1", "<-loopback>", "http", "127.0.0.1", "p:1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::httpapi
