// Base64 encoding throughput on 25 MB of random bytes, the size of a large attachment.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "base/base64.h"

namespace {

const std::string& attachment() {
  static const std::string bytes = [] {
    std::string data(25 * 1024 * 1024, '\0');
    std::mt19937_64 random(42);
    for (auto& byte : data) byte = static_cast<char>(random());
    return data;
  }();
  return bytes;
}

// Into a buffer made once: the encoder alone.
void BM_Base64EncodeTo(benchmark::State& state) {
  const std::string& bytes = attachment();
  std::string out(quorvel::base64Length(bytes.size()), '\0');
  for (auto _ : state) {
    quorvel::base64EncodeTo(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Base64EncodeTo)->Unit(benchmark::kMillisecond);

// A new text each time, as an attachment gets.
void BM_Base64Encode(benchmark::State& state) {
  const std::string& bytes = attachment();
  for (auto _ : state) {
    std::string out = quorvel::base64Encode(bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

}  // namespace
