// rawjson throughput on a generated paged list answer of about 10 MB: forwarding addresses with strings, numbers,
// nested arrays and objects, some strings with escapes, HTML characters and non-ASCII text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "rawjson/rawjson.h"

namespace {

using namespace quorvel::rawjson;

// One JSON object whose fields vary with i by different moduli, so items differ in length and
// content. For example, i = 5 gives description case 1, enabled true (5 % 3 = 2), created day 15,
// forwarded 185 and spam_score 5.5e-1.
std::string item(int i) {
  char id[32];
  // The unsigned product wraps modulo 2^32, so ids do not run in order; %08x pads to eight digits,
  // which fits the buffer.
  std::snprintf(id, sizeof id, "adr_%08x", static_cast<unsigned>(i) * 2654435761u);
  std::string json = R"({"id":")" + std::string(id) + R"(","address":"user)" + std::to_string(i) +
                     R"(@mail.example.org","domain":"example.org","description":)";
  // The four cases cover plain text, JSON escapes (the raw string keeps their backslashes),
  // literal UTF-8 with <, > and &, and an empty string.
  switch (i % 4) {
    case 0: json += R"("Newsletters and receipts for the shop")"; break;
    case 1: json += R"("Rechnungen f\u00fcr \"M\u00fcller & S\u00f6hne\"\nBitte pr\u00fcfen")"; break;
    case 2: json += R"("Réservations — café <équipe> & amis ✓")"; break;
    default: json += R"("")"; break;
  }
  // The number built from i % 10 and i % 7 has a fraction and an exponent, and the filters hold a
  // null, so the scan meets each value kind.
  json += R"(,"forward_to":["alice@personal.example.net","archive+)" + std::to_string(i % 97) +
          R"(@backup.example.com"],"enabled":)" + (i % 3 ? "true" : "false") +
          R"(,"created_at":"2024-03-)" + std::to_string(10 + i % 18) + R"(T08:15:42.123Z","forwarded":)" +
          std::to_string(i * 37 % 100000) + R"(,"blocked":)" + std::to_string(i % 13) +
          R"(,"spam_score":)" + std::to_string(i % 10) + "." + std::to_string(i % 7) +
          R"(e-1,"filters":[{"field":"subject","op":"contains","value":"invoice"},{"field":"from","op":"is","value":null}],"labels":[],"meta":{}})";
  return json;
}

// An answer of items up to about `bytes`.
std::string answerOf(std::size_t bytes) {
  std::string data = R"({"data":[)";
  // Whole items are appended until the size is reached, so the result overshoots by up to one
  // item. A bytes value at or below the opening text's size gives an empty data array.
  for (int i = 0; data.size() < bytes; ++i) {
    if (i != 0) data += ',';
    data += item(i);
  }
  data += R"(],"next_cursor":"eyJvZmZzZXQiOjEwMDB9","has_more":true})";
  return data;
}

const std::string& answer() {
  // Built once on first use, before the first timed loop, and shared by every benchmark.
  static const std::string json = answerOf(10'000'000);
  return json;
}

const std::string& indentedAnswer() {
  // Gives BM_Compact an input with whitespace to remove.
  static const std::string json = *indent(answer());
  return json;
}

// Throughput counts input bytes, so for BM_Compact it is measured against the longer indented
// text.
void reportBytes(benchmark::State& state, const std::string& input) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_Indent(benchmark::State& state) {
  const std::string& input = answer();
  for (auto _ : state) {
    auto out = indent(input);
    benchmark::DoNotOptimize(out);
  }
  reportBytes(state, input);
}
BENCHMARK(BM_Indent)->Unit(benchmark::kMillisecond);

void BM_IndentHTMLEscape(benchmark::State& state) {
  const std::string& input = answer();
  for (auto _ : state) {
    auto out = indent(input, HTMLEscape::yes);
    benchmark::DoNotOptimize(out);
  }
  reportBytes(state, input);
}
BENCHMARK(BM_IndentHTMLEscape)->Unit(benchmark::kMillisecond);

void BM_Compact(benchmark::State& state) {
  const std::string& input = indentedAnswer();
  for (auto _ : state) {
    auto out = compact(input);
    benchmark::DoNotOptimize(out);
  }
  reportBytes(state, input);
}
BENCHMARK(BM_Compact)->Unit(benchmark::kMillisecond);

// The input is already compact, so the time is mostly the HTML escaping pass.
void BM_CompactHTMLEscapeOfCompactText(benchmark::State& state) {
  const std::string& input = answer();
  for (auto _ : state) {
    auto out = compact(input, HTMLEscape::yes);
    benchmark::DoNotOptimize(out);
  }
  reportBytes(state, input);
}
BENCHMARK(BM_CompactHTMLEscapeOfCompactText)->Unit(benchmark::kMillisecond);

void BM_Validate(benchmark::State& state) {
  const std::string& input = answer();
  for (auto _ : state) {
    auto valid = validate(input);
    benchmark::DoNotOptimize(valid);
  }
  reportBytes(state, input);
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

template <class AnyPage>
void splitEach(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    // A fresh page each iteration keeps items from piling up across iterations.
    AnyPage page;
    auto split = splitPage(input, page);
    benchmark::DoNotOptimize(split);
    benchmark::DoNotOptimize(page.items.data());
  }
  reportBytes(state, input);
}

void BM_SplitPage(benchmark::State& state) { splitEach<Page>(state, answer()); }
BENCHMARK(BM_SplitPage)->Unit(benchmark::kMillisecond);

// The split a long listing makes of each page of 250 items (about 100 KB): items kept as views into the answer,
// with their marks for the indenter.
void BM_SplitPageView(benchmark::State& state) {
  static const std::string input = answerOf(100'000);
  splitEach<PageView>(state, input);
}
BENCHMARK(BM_SplitPageView)->Unit(benchmark::kMillisecond);

}  // namespace
