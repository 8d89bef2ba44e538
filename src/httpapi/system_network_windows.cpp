#include "httpapi/system_network.h"

#include <cstdlib>

#include <windows.h>
#include <winhttp.h>

#include "httpapi/proxy_list.h"
#include "platform/wide_text.h"

namespace quorvel::httpapi {
namespace {

// libcurl reads these itself (their case does not matter on Windows); any of them set takes precedence over
// the user's Internet settings, as it does for other command-line tools.
bool environmentNamesProxy() {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

struct ProxyLists {
  std::string proxies;
  std::string bypass;
};

// The manual proxy of the user's Internet settings ("Use a proxy server"), read anew for each request so that a
// change applies at once. WinHTTP is loaded on the first request that needs it, not at every start. A setup
// script or automatic detection is not followed: nothing when only those are set.
std::optional<ProxyLists> userProxyLists() {
  using GetConfig = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
  static const GetConfig getConfig = [] {
    const HMODULE winhttp = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return winhttp == nullptr ? nullptr
                              : reinterpret_cast<GetConfig>(reinterpret_cast<void (*)()>(
                                    GetProcAddress(winhttp, "WinHttpGetIEProxyConfigForCurrentUser")));
  }();
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (getConfig == nullptr || !getConfig(&config)) return std::nullopt;
  std::optional<ProxyLists> lists;
  if (config.lpszProxy != nullptr && *config.lpszProxy != L'\0') {
    lists = ProxyLists{platform::fromWide(config.lpszProxy),
                       config.lpszProxyBypass != nullptr ? platform::fromWide(config.lpszProxyBypass) : ""};
  }
  for (wchar_t* text : {config.lpszProxy, config.lpszProxyBypass, config.lpszAutoConfigUrl}) {
    if (text != nullptr) GlobalFree(text);
  }
  return lists;
}

}  // namespace

NetworkSettings systemNetworkSettings(std::string_view scheme, std::string_view host) {
  NetworkSettings settings;
  if (environmentNamesProxy()) return settings;
  if (auto lists = userProxyLists()) settings.proxy = proxyFromLists(lists->proxies, lists->bypass, scheme, host);
  return settings;
}

}  // namespace quorvel::httpapi
