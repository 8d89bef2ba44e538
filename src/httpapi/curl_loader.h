// libcurl, loaded on the first request rather than linked: commands that never reach the network then start
// without it and the thirty-odd libraries it pulls in.
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace quorvel::httpapi {

// The libcurl functions this program calls, resolved from the loaded library.
struct CurlApi {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_setopt) multi_setopt;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_socket_action) multi_socket_action;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_strerror) multi_strerror;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_free) free;
  decltype(&curl_url_strerror) url_strerror;
};

// The loaded library, initialised once (curl_global_init). The first call loads it; later calls, from any
// thread, get the same outcome. Fails with "cannot load libcurl: <reason>".
[[nodiscard]] Result<const CurlApi*> loadCurl();

}  // namespace quorvel::httpapi
