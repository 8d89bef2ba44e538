#include "httpapi/curl_loader.h"

#include <mutex>
#include <optional>
#include <string>

namespace quorvel::httpapi {
namespace {

// On Windows libcurl is linked in (statically, so that quorvel.exe needs no DLL beside it): the functions are
// bound directly, and only the global initialisation waits for the first request.
[[nodiscard]] Result<const CurlApi*> load() {
  static const CurlApi api{
      &curl_easy_init,      &curl_easy_cleanup,     &curl_easy_reset,          &curl_easy_setopt,
      &curl_easy_getinfo,   &curl_easy_strerror,    &curl_slist_append,
      &curl_slist_free_all, &curl_multi_init,       &curl_multi_cleanup,       &curl_multi_setopt,
      &curl_multi_add_handle, &curl_multi_remove_handle, &curl_multi_perform,  &curl_multi_poll,
      &curl_multi_socket_action, &curl_multi_info_read, &curl_multi_strerror,  &curl_url,
      &curl_url_cleanup,    &curl_url_set,          &curl_url_get,             &curl_free,
      &curl_url_strerror,
  };
  if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return fail(std::string("cannot load libcurl: ") + curl_easy_strerror(code));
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
