// Paging through a list while its pages are still arriving: the next page is named by a page's end, pages are
// indented in one pass, and failures keep their page order.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_api.h"
#include "httpapi/page_worker.h"
#include "httpapi/session.h"
#include "rawjson/rawjson.h"
#include "textout/textout.h"

namespace quorvel::rawjson {
namespace {

TEST(PageTail, AgreesWithSplittingTheWholePage) {
  struct Case {
    std::string page;
    bool settled;  // whether the end alone settles it
  } cases[] = {
      {R"({"data":[{"a":"]"}],"next_cursor":"c\"2\\","has_more":true})", true},
      {R"( {"data":[1,2] , "has_more" : false , "next_cursor" : "x"}  )", true},
      {R"({"data":[],"has_more":true,"next_cursor":"a\u00e9b","extra":12.5e3,"more":null})", true},
      {R"({"data":[],"HAS_MORE":true,"next_cursor":"c","has_more":false})", true},
      {R"({"next_cursor":"k","has_more":true})", true},
      {R"({"has_more":true})", true},
      {R"({})", true},
      {R"({"data":[{"x":1}]})", false},
      {R"({"has_more":true,"data":[]})", false},
      {R"({"next_cursor":"k","data":[],"has_more":true})", false},
      {R"({"data":[],"has_more":null})", false},
      {R"({"data":[],"next_cursor":"k","has_more":true,"next_cursor":null})", false},
      {R"({"data":[],"has_more":true,"next_cursor":{"a":1}})", false},
      {R"({"data":[],"has_more":"yes"})", false},
      {R"({"data":[],"x":"\\","has_more":true,"next_cursor":"\\\\"})", true},
  };
  for (const auto& c : cases) {
    Page page;
    auto split = splitPage(c.page, page);
    auto tail = peekPageTail(c.page);
    if (!split) {
      EXPECT_FALSE(c.settled) << c.page;
      continue;
    }
    ASSERT_EQ(tail.has_value(), c.settled) << c.page;
    if (!tail) continue;
    EXPECT_EQ(tail->hasMore, page.hasMore) << c.page;
    if (page.hasMore) {
      EXPECT_EQ(tail->nextCursor, page.nextCursor) << c.page;
    }
  }
}

TEST(PageTail, NeverTrustsWhatItCannotRead) {
  for (std::string bad : {"", "}", "\"", "{\"has_more\":true", "[1]", "{\"has_more\":}", ":true}", "{\"a\":\"}",
                          "{\"has_more\" true}", "x{\"has_more\":true}"}) {
    auto tail = peekPageTail(bad);
    Page page;
    EXPECT_TRUE(!tail || !splitPage(bad, page)) << bad;  // either unsettled, or the page is refused anyway
  }
}

TEST(PageIndenting, WritesWhatIndentingEachItemWrites) {
  const std::string pages[] = {
      R"({"data":[{"b":"<x>","a":[1,{}]}, 2 ,"&"],"next_cursor":"c","has_more":true})",
      R"({"data":[1],"data":[{"z":null}],"has_more":false})",
      R"({"data":[],"has_more":false})",
      R"({"x":1})",
  };
  for (const auto& page : pages) {
    PageView split;
    ASSERT_TRUE(splitPage(page, split)) << page;
    std::string expected = "kept:";
    for (const auto& item : split.items) {
      expected += "  ";
      ASSERT_TRUE(appendIndented(expected, item.text, 1, HTMLEscape::yes));
      expected += ",\n";
    }
    std::string out = "kept:";
    appendIndentedItems(out, split.items);
    EXPECT_EQ(out, expected);
  }
}

TEST(PageIndenting, InAStringWritesTheIndentedTextAsAJSONWriterEscapesIt) {
  const std::string deep = std::string(40, '[') + "\"deep\"" + std::string(40, ']');
  const std::string deeper = std::string(100, '[') + "{\"a\":[1, {}]}" + std::string(100, ']');
  const std::string pages[] = {
      // Escapes kept as written, quotes and backslashes in long and short strings, on both sides of a 16-byte
      // block; HTML bytes and U+2028; UTF-8 of two, three and four bytes; containers empty, nested, deep and deeper
      // than 64 levels; white space between tokens.
      R"({"data":[{"q":"a\"b\\c\nd\u00e9\/","long":"0123456789abcde\"0123456789abcdef\\x","html":"<&>)"
      "\xE2\x80\xA8\xE2\x82\xAC\"},"
      R"({"u":"é€😀 long enough to take the block path é€😀","e":{},"a":[],"n":[-1.5e3,true,false,null]},)"
      R"({"0123456789abcdef<x>&\u00E9\b\f\r\t\"\\\/":"0123456789abcdef)" "\xE2\x80\xA9\xE2\x80\xA0\"}," +
          deep + "," + deeper + R"(],"next_cursor":"c","has_more":true})",
      R"({"data":[],"has_more":false})",
      "{\"data\": [ {\"a\" :\t[ 1 ,\r\n{ } , [ ] , \"b\" ] , \"c\":-0.5E+2 } ] }",
      // Numbers longer than 64 bytes before closing brackets, and strings that grow sevenfold as they are escaped,
      // so that the output grows in the middle of an item.
      R"({"data":[[[[)" + std::string(100, '7') + R"(]]],{"s":")" + std::string(300, '<') + R"(","t":[)" +
          std::string(80, '9') + "]}]}",
  };
  for (const auto& page : pages) {
    Page split;
    ASSERT_TRUE(splitPage(page, split)) << page;
    std::string plain;
    for (const auto& item : split.items) {
      plain += "  ";
      ASSERT_TRUE(appendIndented(plain, item, 1, HTMLEscape::yes));
      plain += ",\n";
    }
    const std::string quoted = nlohmann::json(plain).dump();
    std::string out = "kept:";
    auto tail = splitPageIndentedInString(page, out);
    ASSERT_TRUE(tail && *tail) << page;
    EXPECT_EQ(out, "kept:" + quoted.substr(1, quoted.size() - 2));
    EXPECT_EQ((*tail)->hasMore, split.hasMore);
    EXPECT_EQ((*tail)->nextCursor, split.nextCursor);
  }
  // Bytes that are not UTF-8, short and long, are left to the caller; a page that does not split fails as it does
  // when written plain. Either way nothing is written.
  for (std::string page : {"{\"data\":[\"a\xFF\"]}", "{\"data\":[\"0123456789abcdef0123\xC0\x80\"]}",
                           "{\"data\":[\"\xE2\x82\"]}"}) {
    std::string out = "kept";
    auto tail = splitPageIndentedInString(page, out);
    ASSERT_TRUE(tail) << page;
    EXPECT_FALSE(*tail) << page;
    EXPECT_EQ(out, "kept");
  }
  // Faults inside a string, before and after its first 16 bytes: a raw control byte, an unknown escape, a \u
  // escape short of hex digits, and a page that ends inside a string or an escape.
  for (std::string bad : {R"({"data":[1,{"a":}],"has_more":false})", R"({"data":[1],"has_more":"no"})", "",
                          "{\"data\":[\"a\tb\"]}", "{\"data\":[\"0123456789abcdef0123\nb\"]}",
                          R"({"data":["a\x"]})", R"({"data":[{"0123456789abcdef\u00g0":1}]})",
                          R"({"data":["\u12"]})", R"({"data":["0123456789abcdef0123)", R"({"data":["ab\)",
                          R"({"data":[{"a":01}]})", R"({"data":[[1.]]})", R"({"data":[[1e]]})", R"({"data":[{"a" 1}]})",
                          R"({"data":[{"a":1,}]})", R"({"data":[[1}]})", R"({"data":[tru]})", R"({"data":[nulx]})",
                          R"({"data":[{"a":fals)", R"({"data":[-]})", R"({"data":[{1:2}]})"}) {
    std::string out = "kept";
    Page split;
    auto tail = splitPageIndentedInString(bad, out);
    ASSERT_FALSE(tail) << bad;
    EXPECT_EQ(tail.error().message(), splitPage(bad, split).error().message());
    EXPECT_EQ(out, "kept");
  }
}

TEST(PageIndenting, AListOfPagesIsOneArray) {
  textout::IndentedList list;
  std::ostringstream empty;
  list.write(empty);
  EXPECT_EQ(empty.str(), "[]\n");
  for (std::string page : {R"({"data":[{"a":"<"}],"has_more":true})", R"({"data":[],"has_more":true})",
                           R"({"data":[2]})"}) {
    PageView split;
    ASSERT_TRUE(splitPage(page, split)) << page;
    list.addItems(split.items);
  }
  std::ostringstream out;
  list.write(out);
  EXPECT_EQ(out.str(), "[\n  {\n    \"a\": \"\\u003c\"\n  },\n  2\n]\n");
}

// Items enough to fill the first chunk and two large ones after it: the array reads as if written in one piece.
TEST(PageIndenting, AListOfTensOfMegabytesIsOneArray) {
  textout::IndentedList list;
  std::string expected = "[\n";
  const std::string filler(1000, 'x');
  for (int page = 0; page < 50; ++page) {
    std::string body = R"({"data":[)";
    for (int i = 0; i < 250; ++i) {
      const std::string n = std::to_string(page * 250 + i);
      body.append(i == 0 ? "" : ",").append(R"({"n":)").append(n).append(R"(,"s":")").append(filler).append(R"("})");
      expected.append("  {\n    \"n\": ").append(n).append(",\n    \"s\": \"").append(filler).append("\"\n  },\n");
    }
    body += "]}";
    PageView split;
    ASSERT_TRUE(splitPage(body, split));
    list.addItems(split.items);
  }
  expected.resize(expected.size() - 2);
  expected += "\n]";
  std::ostringstream out;
  list.write(out);
  EXPECT_TRUE(out.str() == expected + "\n");
  EXPECT_TRUE(list.text() == expected);
}

// A page that does not decode names no next page, even when its end reads well: nothing more is asked for.
TEST(PageOrder, TheFirstFailureInPageOrderWins) {
  testing::FakeAPI api;
  setenv("QUORVEL_API_URL", api.url().c_str(), 1);
  api.expect("GET", "/v1/l?limit=250", testing::json(R"({"data":[1],"next_cursor":"2","has_more":true})"))
      .expect("GET", "/v1/l?cursor=2&limit=250", testing::json(R"({"data":[{"a":}],"next_cursor":"3","has_more":true})"));
  auto session = httpapi::Session::Open("k");
  auto items = session.ReadAll("/l");
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().message(),
            "could not decode the API's answer: invalid character '}' looking for beginning of value");
  api.verify();
  EXPECT_EQ(api.requests().size(), 2u);

  int handled = 0;
  api.expect("GET", "/v1/m?limit=250", testing::json(R"({"data":[],"next_cursor":"2","has_more":true})"))
      .expect("GET", "/v1/m?cursor=2&limit=250", testing::json(R"({"detail":"Gone."})", 410));
  auto read = session.ReadPages("/m", {}, [&](const httpapi::Session::ListPage&) -> Result<void> {
    ++handled;
    return fail("the first page was refused");
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "the first page was refused");
  EXPECT_EQ(handled, 1);
  unsetenv("QUORVEL_API_URL");
}

// While the handler is held up on the first page, the fetching goes on only until the queue of pages waiting for
// it is full; once the handler moves on, every page comes, in order.
TEST(PageOrder, AHandlerBehindTheAPIHoldsOnlyAFewPages) {
  constexpr std::size_t pages = 40;
  constexpr std::size_t fetchedAtMost = 1 + httpapi::PageWorker::maxQueued + 1;  // handled, queued, waiting
  testing::FakeAPI api;
  setenv("QUORVEL_API_URL", api.url().c_str(), 1);
  for (std::size_t page = 0; page < pages; ++page) {
    const std::string target = page == 0 ? "/v1/l?limit=250" : "/v1/l?cursor=" + std::to_string(page) + "&limit=250";
    const std::string more = page + 1 < pages ? R"(,"next_cursor":")" + std::to_string(page + 1) + R"(","has_more":true)" : "";
    api.expect("GET", target, testing::json(R"({"data":[)" + std::to_string(page) + "]" + more + "}"));
  }
  std::size_t fetchedWhileHeld = 0;
  std::vector<std::string> seen;
  auto read = httpapi::Session::Open("k").ReadPages("/l", {}, [&](const httpapi::Session::ListPage& page) -> Result<void> {
    if (seen.empty()) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (api.requests().size() < fetchedAtMost && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time enough for any further request
      fetchedWhileHeld = api.requests().size();
    }
    for (const auto& item : page.items) seen.emplace_back(item.text);
    return {};
  });
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(fetchedWhileHeld, fetchedAtMost);
  std::vector<std::string> expected;
  for (std::size_t page = 0; page < pages; ++page) expected.push_back(std::to_string(page));
  EXPECT_EQ(seen, expected);
  api.verify();
  unsetenv("QUORVEL_API_URL");
}

// Each page is handed on as it comes, so a page the handler refuses stops the fetching within a page, however many
// pages the list has.
TEST(PageOrder, ARefusedPageOfASlowAPIEndsTheFetching) {
  constexpr std::size_t pages = 10;
  testing::FakeAPI api;
  setenv("QUORVEL_API_URL", api.url().c_str(), 1);
  for (std::size_t page = 0; page < pages; ++page) {
    const std::string target = page == 0 ? "/v1/l?limit=250" : "/v1/l?cursor=" + std::to_string(page) + "&limit=250";
    auto reply = testing::json(R"({"data":[)" + std::to_string(page) + R"(],"next_cursor":")" +
                               std::to_string(page + 1) + R"(","has_more":true})");
    reply.delay = std::chrono::milliseconds(200);
    api.expect("GET", target, reply);
  }
  std::size_t handled = 0;
  auto read = httpapi::Session::Open("k").ReadPages("/l", {}, [&](const httpapi::Session::ListPage&) -> Result<void> {
    if (++handled == 3) return fail("the third page was refused");
    return {};
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "the third page was refused");
  EXPECT_LE(api.requests().size(), 4u);  // the third page, and perhaps the one asked for while it was handled
  unsetenv("QUORVEL_API_URL");
}

// A list whose next cursor is missing, empty, or the one just sent would be asked for again without end.
TEST(PageOrder, PagingThatDoesNotAdvanceEndsTheListing) {
  const std::vector<std::string> cases[] = {
      {R"({"data":[1],"has_more":true})"},
      {R"({"data":[1],"has_more":true,"next_cursor":""})"},
      {R"({"data":[1],"has_more":true,"next_cursor":null})"},
      {R"({"data":[1],"has_more":true,"next_cursor":"a"})", R"({"data":[2],"has_more":true,"next_cursor":"a"})"},
  };
  for (const auto& pages : cases) {
    testing::FakeAPI api;
    setenv("QUORVEL_API_URL", api.url().c_str(), 1);
    api.expect("GET", "/v1/l?limit=250", testing::json(pages[0]));
    if (pages.size() > 1) api.expect("GET", "/v1/l?cursor=a&limit=250", testing::json(pages[1]));
    auto items = httpapi::Session::Open("k").ReadAll("/l");
    ASSERT_FALSE(items) << pages.back();
    EXPECT_EQ(items.error().message(), "could not read the list: the API's paging did not advance");
    api.verify();
    EXPECT_EQ(api.requests().size(), pages.size());
  }
  unsetenv("QUORVEL_API_URL");
}

}  // namespace
}  // namespace quorvel::rawjson
