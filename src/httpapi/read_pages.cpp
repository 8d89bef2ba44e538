// Session::ReadPages: the pages of a list, one request after the other. A page is read whole (its items checked,
// its cursor taken) before the next one is asked for, so that a page that does not decode, or a cursor that leads
// nowhere, ends the listing without a further request; the caller's work on each page runs on a second thread
// meanwhile. Session::ReadEachPage: the same paging, for a caller whose one pass over a page is its check.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "httpapi/page_worker.h"
#include "httpapi/session.h"
#include "httpapi/url_escape.h"
#include "platform/large_memory.h"
#include "rawjson/rawjson.h"

namespace quorvel::httpapi {
namespace {

// The query of a list's first page: the caller's, asking for pages as long as the API gives.
Query firstPageQuery(const Query& query) {
  Query pageQuery{{"limit", "250"}};
  for (const auto& [key, value] : query) pageQuery[key] = value;
  return pageQuery;
}

// Moves pageQuery on to the page that nextCursor names. A cursor that asks again for the page just read, or
// names none, would repeat the listing without end.
[[nodiscard]] Result<void> advance(Query& pageQuery, std::optional<std::string>& sentCursor,
                                   const std::string& nextCursor) {
  if (nextCursor.empty() || nextCursor == sentCursor) {
    return fail(Error("could not read the list: the API's paging did not advance"));
  }
  sentCursor = nextCursor;
  pageQuery["cursor"] = nextCursor;
  return {};
}

Error pageFailure(const Error& cause) { return Error::wrap("could not decode the API's answer: ", cause); }

}  // namespace

Result<void> Session::ReadEachPage(std::string_view path, const Query& query, const PageReader& readPage) const {
  Query pageQuery = firstPageQuery(query);
  std::optional<std::string> sentCursor;  // none on the first request
  for (;;) {
    auto body = Read(std::string(path) + "?" + encodeQuery(pageQuery));
    if (!body) return fail(body.error());
    auto tail = readPage(*body);
    if (!tail) return fail(pageFailure(tail.error()));
    if (!tail->hasMore) return {};
    if (auto advanced = advance(pageQuery, sentCursor, tail->nextCursor); !advanced) return advanced;
  }
}

Result<void> Session::ReadPages(std::string_view path, const Query& query, const PageHandler& onPage) const {
  Query pageQuery = firstPageQuery(query);

  // Each page's answer is a buffer of the same size as the last one: let the next page reuse its memory.
  platform::keepFreedBuffers();
  PageWorker worker(onPage);
  // Ends the listing with error, unless a page handed on before has failed: the first failure in page order wins.
  auto stop = [&worker](Error error) -> Result<void> {
    if (auto earlier = worker.finish(); !earlier) return earlier;
    return fail(std::move(error));
  };
  std::optional<std::string> sentCursor;  // none on the first request
  for (;;) {
    auto body = Read(std::string(path) + "?" + encodeQuery(pageQuery));
    if (!body) return stop(body.error());
    // The page is split where it will stay, so that its items' views hold while it waits for its turn.
    auto page = std::make_unique<PageWorker::Page>();
    page->body = std::move(*body);
    rawjson::PageView& split = page->split;
    auto read = rawjson::splitPage(page->body, split);
    if (!read) return stop(pageFailure(read.error()));
    if (!split.hasMore) {
      worker.push(std::move(page), false);
      return worker.finish();
    }
    if (auto advanced = advance(pageQuery, sentCursor, split.nextCursor); !advanced) return stop(advanced.error());
    worker.push(std::move(page), true);
    if (worker.failed()) return worker.finish();
  }
}

}  // namespace quorvel::httpapi
