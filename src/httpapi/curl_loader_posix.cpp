#include "httpapi/curl_loader.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/start_heap.h"

namespace quorvel::httpapi {
namespace {

// Resolves one function into its slot; false (and the reason in missing) when the library lacks it.
template <class F>
bool resolve(void* library, const char* name, F& slot, std::string& missing) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    missing = std::string("libcurl.so.4 has no ") + name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

// What loading fills of the heap, about half of it (OpenSSL's start), and a small answer's run the rest.
constexpr std::size_t libraryHeapBytes = 1024 * 1024;

[[nodiscard]] Result<const CurlApi*> load() {
  platform::prepareRequestHeap(libraryHeapBytes);
  // Never unloaded: handles may live until the process ends. Functions are bound at their first call, as in any
  // program linked to libcurl: binding every function of the thirty libraries up front took 2.6 M instructions.
  void* library = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return fail(std::string("cannot load libcurl: ") + (reason != nullptr ? reason : "unknown reason"));
  }
  static CurlApi api;
  std::string missing;
  bool ok = resolve(library, "curl_easy_init", api.easy_init, missing) &&
            resolve(library, "curl_easy_cleanup", api.easy_cleanup, missing) &&
            resolve(library, "curl_easy_reset", api.easy_reset, missing) &&
            resolve(library, "curl_easy_setopt", api.easy_setopt, missing) &&
            resolve(library, "curl_easy_getinfo", api.easy_getinfo, missing) &&
            resolve(library, "curl_easy_strerror", api.easy_strerror, missing) &&
            resolve(library, "curl_slist_append", api.slist_append, missing) &&
            resolve(library, "curl_slist_free_all", api.slist_free_all, missing) &&
            resolve(library, "curl_multi_init", api.multi_init, missing) &&
            resolve(library, "curl_multi_cleanup", api.multi_cleanup, missing) &&
            resolve(library, "curl_multi_setopt", api.multi_setopt, missing) &&
            resolve(library, "curl_multi_add_handle", api.multi_add_handle, missing) &&
            resolve(library, "curl_multi_remove_handle", api.multi_remove_handle, missing) &&
            resolve(library, "curl_multi_perform", api.multi_perform, missing) &&
            resolve(library, "curl_multi_poll", api.multi_poll, missing) &&
            resolve(library, "curl_multi_socket_action", api.multi_socket_action, missing) &&
            resolve(library, "curl_multi_info_read", api.multi_info_read, missing) &&
            resolve(library, "curl_multi_strerror", api.multi_strerror, missing) &&
            resolve(library, "curl_url", api.url, missing) &&
            resolve(library, "curl_url_cleanup", api.url_cleanup, missing) &&
            resolve(library, "curl_url_set", api.url_set, missing) &&
            resolve(library, "curl_url_get", api.url_get, missing) &&
            resolve(library, "curl_free", api.free, missing) &&
            resolve(library, "curl_url_strerror", api.url_strerror, missing);
  if (!ok) return fail("cannot load libcurl: " + missing);

  auto globalInit = reinterpret_cast<decltype(&curl_global_init)>(dlsym(library, "curl_global_init"));
  if (globalInit == nullptr) return fail("cannot load libcurl: libcurl.so.4 has no curl_global_init");
  if (CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return fail(std::string("cannot load libcurl: ") + api.easy_strerror(code));
  }
  return &api;
}

}  // namespace

Result<const CurlApi*> loadCurl() {
  static std::once_flag once;
  static std::optional<Result<const CurlApi*>> outcome;
  std::call_once(once, [] { outcome.emplace(load()); });
  return *outcome;
}

}  // namespace quorvel::httpapi
