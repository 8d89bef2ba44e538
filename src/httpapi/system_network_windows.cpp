#include "httpapi/system_network.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <windows.h>
#include <winhttp.h>

#include "base/ascii.h"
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

// The WinHTTP functions used here. WinHTTP is loaded on the first request that needs it, not at every start.
struct WinHttp {
  decltype(&WinHttpGetIEProxyConfigForCurrentUser) getUserConfig = nullptr;
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&WinHttpGetProxyForUrl) getProxyForUrl = nullptr;
};

template <typename F>
void load(HMODULE library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

const WinHttp& winHttp() {
  static const WinHttp api = [] {
    WinHttp loaded;
    const HMODULE library = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library != nullptr) {
      load(library, "WinHttpGetIEProxyConfigForCurrentUser", loaded.getUserConfig);
      load(library, "WinHttpOpen", loaded.open);
      load(library, "WinHttpSetTimeouts", loaded.setTimeouts);
      load(library, "WinHttpGetProxyForUrl", loaded.getProxyForUrl);
    }
    return loaded;
  }();
  return api;
}

// The user's Internet settings: a manual proxy ("Use a proxy server") with its bypass list, a setup script's URL
// ("Use setup script"), and whether to detect the proxy automatically (WPAD).
struct UserSettings {
  std::string proxies;
  std::string bypass;
  std::wstring scriptUrl;
  bool autoDetect = false;
};

// Read anew for each request, so that a change applies at once.
std::optional<UserSettings> userSettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (winHttp().getUserConfig == nullptr || !winHttp().getUserConfig(&config)) return std::nullopt;
  UserSettings settings;
  if (config.lpszProxy != nullptr) settings.proxies = platform::fromWide(config.lpszProxy);
  if (config.lpszProxyBypass != nullptr) settings.bypass = platform::fromWide(config.lpszProxyBypass);
  if (config.lpszAutoConfigUrl != nullptr) settings.scriptUrl = config.lpszAutoConfigUrl;
  settings.autoDetect = config.fAutoDetect != FALSE;
  for (wchar_t* text : {config.lpszProxy, config.lpszProxyBypass, config.lpszAutoConfigUrl}) {
    if (text != nullptr) GlobalFree(text);
  }
  return settings;
}

// One WinHTTP session for asking the proxy of a URL, opened on first use and kept for the process. It connects
// directly (a setup script is fetched without a proxy), and bounds the time fetching a script may take.
HINTERNET proxyQuerySession() {
  static const HINTERNET session = [] {
    const WinHttp& api = winHttp();
    if (api.open == nullptr || api.setTimeouts == nullptr || api.getProxyForUrl == nullptr) return HINTERNET{};
    HINTERNET opened = api.open(L"quorvel", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    // Resolving, connecting, sending, receiving (milliseconds).
    if (opened != nullptr) api.setTimeouts(opened, 2000, 2000, 2000, 3000);
    return opened;
  }();
  return session;
}

// The proxy list WinHTTP gives for url under a setup script and/or automatic detection ("host:port;...", or
// "scheme=host:port;..."), or "" to connect directly, also when the script cannot be fetched or run, or nothing
// is detected, as browsers do.
std::string askProxyForUrl(const std::wstring& url, const UserSettings& settings) {
  const HINTERNET session = proxyQuerySession();
  if (session == nullptr) return "";
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.scriptUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.scriptUrl.c_str();
  }
  WINHTTP_PROXY_INFO info{};
  // The user's Windows credentials are offered only when the script's server asks for them.
  options.fAutoLogonIfChallenged = FALSE;
  BOOL found = winHttp().getProxyForUrl(session, url.c_str(), &options, &info);
  if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
    options.fAutoLogonIfChallenged = TRUE;
    found = winHttp().getProxyForUrl(session, url.c_str(), &options, &info);
  }
  std::string proxies;
  if (found && info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) {
    proxies = platform::fromWide(info.lpszProxy);
  }
  for (wchar_t* text : {info.lpszProxy, info.lpszProxyBypass}) {
    if (text != nullptr) GlobalFree(text);
  }
  return proxies;
}

// WinHTTP is asked once per scheme and host in a process under the same settings: a command may make thousands
// of requests to one host, from several threads, and running a script or detecting takes far longer than a
// lookup. Asking under the lock makes the other threads wait for that one answer instead of asking again.
std::string cachedProxyForUrl(std::string_view scheme, std::string_view host, const UserSettings& settings) {
  static std::mutex lock;
  static std::map<std::string, std::string, std::less<>> answers;
  std::string key = platform::fromWide(settings.scriptUrl);
  key += settings.autoDetect ? "\n1\n" : "\n0\n";
  key.append(scheme).append("://").append(host);
  const std::scoped_lock hold(lock);
  if (auto found = answers.find(key); found != answers.end()) return found->second;
  std::string url;
  url.append(scheme).append("://").append(host).append("/");
  std::string proxies = askProxyForUrl(platform::toWide(url), settings);
  answers.emplace(std::move(key), proxies);
  return proxies;
}

}  // namespace

NetworkSettings systemNetworkSettings(std::string_view scheme, std::string_view host) {
  NetworkSettings settings;
  if (environmentNamesProxy()) return settings;
  const std::optional<UserSettings> user = userSettings();
  if (!user) return settings;
  if (!user->proxies.empty()) {
    settings.proxy = proxyFromLists(user->proxies, user->bypass, scheme, host);
  } else if (!user->scriptUrl.empty() || user->autoDetect) {
    // The bypass list belongs to the manual proxy; of it only "<-loopback>" holds here. Loopback goes direct
    // without asking unless the list holds that.
    const std::string_view loopbackRule =
        asciiLowered(user->bypass).find("<-loopback>") != std::string::npos ? "<-loopback>" : "";
    settings.proxy = bypassesProxy(loopbackRule, scheme, host)
                         ? ""
                         : proxyFromLists(cachedProxyForUrl(scheme, host, *user), loopbackRule, scheme, host);
  }
  return settings;
}

}  // namespace quorvel::httpapi
