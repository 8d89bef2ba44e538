// Session::ReadPages: the pages of a list, one request after the other. A page is read whole (its items checked,
// its cursor taken) before the next one is asked for, so that a page that does not decode, or a cursor that leads
// nowhere, ends the listing without a further request; the caller's work on each page runs on a second thread
// meanwhile.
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

Result<void> Session::ReadPages(std::string_view path, const Query& query, const PageHandler& onPage,
                                ItemDetail detail) const {
  Query pageQuery{{"limit", "250"}};
  for (const auto& [key, value] : query) pageQuery[key] = value;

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
    auto read = detail == ItemDetail::records ? rawjson::splitPageIndexed(page->body, split)
                                              : rawjson::splitPage(page->body, split);
    if (!read) {
      return stop(Error::wrap("could not decode the API's answer: ", read.error()));
    }
    if (!split.hasMore) {
      worker.push(std::move(page), false);
      return worker.finish();
    }
    // A cursor that asks again for the page just read, or names none, would repeat the listing without end.
    if (split.nextCursor.empty() || split.nextCursor == sentCursor) {
      return stop(Error("could not read the list: the API's paging did not advance"));
    }
    sentCursor = split.nextCursor;
    pageQuery["cursor"] = split.nextCursor;
    worker.push(std::move(page), true);
    if (worker.failed()) return worker.finish();
  }
}

}  // namespace quorvel::httpapi
