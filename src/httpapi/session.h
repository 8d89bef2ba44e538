// The authenticated session through which every API request goes: the key, four fixed headers, the single
// retry after a 429 answer, error answers turned into Problems, and paging. It knows nothing of commands or
// output; it gives back answers' bytes.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "httpapi/problem.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {

// Extra request headers: name and value, a name may repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;
// A list request's query: key to one value.
using Query = std::map<std::string, std::string>;
// A request body to encode as JSON; std::nullopt for none (an empty body).
using Body = std::optional<nlohmann::json>;

// One HTTP answer.
struct Answer {
  long status = 0;
  std::string statusLine;  // code, a blank and the reason phrase, as "502 Bad Gateway"
  Headers headers;         // of the final answer (after redirects), names as sent
  std::string body;
};

// The base URL: QUORVEL_API_URL when set and not empty (one trailing "/" removed), else the service's endpoint.
std::string BaseURL();

// "/domains/" and the domain escaped as one URL path segment.
std::string domainPath(std::string_view domain);

// A text escaped as one URL path segment, as domainPath escapes the domain.
std::string escapePathSegment(std::string_view segment);

// "quorvel-cli/2.0.0 (linux; amd64)".
std::string userAgent();

// The body as requests carry it: compact JSON, keys in their sorted order; invalid UTF-8 in texts becomes U+FFFD
// rather than failing.
[[nodiscard]] Result<std::string> encodeBody(const nlohmann::json& body);

class Transport;  // the HTTP client: loaded libcurl, reusable connections
class ConnectAhead;  // connections opened before the requests that take them

// How a Session's requests behave beyond the fixed rules.
struct SessionOptions {
  // A request gives up once no byte at all has come from the server (nor gone to it) for this long. There is no
  // other time limit: a slow answer whose bytes keep coming is waited for.
  std::chrono::milliseconds idleLimit = std::chrono::minutes(5);
};

class Session {
 public:
  // A session for the key, with a new HTTP client. Makes no request and loads nothing yet.
  static Session Open(std::string apiKey, SessionOptions options = {});
  // A session for the key that sends through client, reusing the connections earlier requests left open in it.
  static Session Open(std::string apiKey, std::shared_ptr<Transport> client, SessionOptions options = {});

  const std::string& APIKey() const { return apiKey_; }

  // GET of path (which begins with "/" and may carry a query); the answer's body.
  [[nodiscard]] Result<std::string> Read(std::string_view path) const;
  // A request with the method and an optional JSON body.
  [[nodiscard]] Result<std::string> Write(std::string_view method, std::string_view path,
                                          const Body& body = std::nullopt) const;
  // As Write, with the Idempotency-Key header.
  [[nodiscard]] Result<std::string> WriteOnce(std::string_view method, std::string_view path,
                                              std::string_view idempotencyKey, const Body& body) const;
  // As WriteOnce, with the body already encoded (as encodeBody does); it is sent from where it is, not copied.
  [[nodiscard]] Result<std::string> WriteOnceEncoded(std::string_view method, std::string_view path,
                                                     std::string_view idempotencyKey, std::string_view body) const;
  // Every item of every page of a list, in order, each as its raw JSON text; an empty list when there are none.
  [[nodiscard]] Result<std::vector<std::string>> ReadAll(std::string_view path, const Query& query = {}) const;

  // One page of a list, read whole and found to be valid JSON of the right shape: its text, and each item of its
  // data as a view into that text. Both live only while the handler runs.
  struct ListPage {
    std::string_view text;
    std::span<const rawjson::ItemView> items;
    bool more = false;  // another page follows
  };
  // Takes one page of a list; its error ends the listing.
  using PageHandler = std::function<Result<void>(const ListPage& page)>;
  // Every page of a list, in order, handed to onPage. The next page is asked for once a page has been read whole
  // and named it, while onPage runs on a second thread. The first failure in page order ends it: a request's,
  // "could not decode the API's answer: " and the reader's message for a page that does not split, onPage's, or
  // "could not read the list: the API's paging did not advance" when a page says more follow but names no cursor
  // or the one just sent. Nothing is asked for after a page that fails.
  [[nodiscard]] Result<void> ReadPages(std::string_view path, const Query& query, const PageHandler& onPage) const;

  // Reads one page of a list whole in the thread that fetches the pages: checks it, takes its items, and gives
  // its cursor and has_more (as rawjson::splitPage reads them).
  using PageReader = std::function<Result<rawjson::PageTail>(std::string_view page)>;
  // Every page of a list, in order, each read by readPage before the next is asked for; the pages are read once,
  // by readPage alone. Fails as ReadPages does, readPage's failure being the page's that does not split.
  [[nodiscard]] Result<void> ReadEachPage(std::string_view path, const Query& query, const PageReader& readPage) const;

  // Chains of GETs run concurrently: the chains start a few at a time without waiting for any answer, as many
  // together as the open-files limit allows, and each chain's paths are requested one after the other, in order.
  // Each request gets Read's treatment (429 retry, Problems).
  // result[i][j] is the answer to chains[i][j]. Takes, where they fit, the sockets ahead holds.
  std::vector<std::vector<Result<std::string>>> ReadChains(const std::vector<std::vector<std::string>>& chains,
                                                           ConnectAhead* ahead = nullptr) const;
  // Over plain HTTP, sockets for a ReadChains to come, to be opened while a listing is still being read (as many
  // as chains are known so far), to the address this session's latest request went to, and no more than
  // ReadChains runs connections at once; nullptr over HTTPS, where chains share a few connections.
  [[nodiscard]] std::unique_ptr<ConnectAhead> ConnectAheadForChains() const;

  // One request with the retry rule and the decoding of error answers.
  [[nodiscard]] Result<std::string> call(std::string_view method, std::string_view path, const Headers& extra,
                                         const Body& body) const;
  // As call, with the body already encoded.
  [[nodiscard]] Result<std::string> callEncoded(std::string_view method, std::string_view path,
                                                const Headers& extra, std::string_view body) const;
  // One exchange: no retry, no status check.
  [[nodiscard]] Result<Answer> roundTrip(std::string_view method, std::string_view path, const Headers& extra,
                                         std::string_view body) const;

 private:
  std::string apiKey_;
  SessionOptions options_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace quorvel::httpapi
