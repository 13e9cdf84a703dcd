// The decoding part of serving the large asset, on its own: the table's /big.js decoded whole
// by get(), and read through open() in the pieces the asset scheme hands WebKit. Prints one
// line, the medians of several runs, for the start-up benchmark's large-asset section.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "framework/assets/asset_table.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 15;
constexpr std::size_t kPiece = 3840;  // the asset scheme's largest piece

struct Times {
  double first_ms;
  double median_ms;
};

template <typename Work>
Times time_runs(Work work) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double first = times.front();
  std::sort(times.begin(), times.end());
  return {first, times[times.size() / 2]};
}

}  // namespace

int main() {
  const fw::AssetTable table = fw::AssetTable::embedded();
  std::size_t size = 0;
  const Times whole = time_runs([&] {
    auto bytes = table.get("/big.js");
    size = bytes ? bytes->size() : 0;
  });
  std::size_t streamed = 0;
  const Times pieces = time_runs([&] {
    auto reader = table.open("/big.js");
    std::vector<std::uint8_t> piece(kPiece);
    streamed = 0;
    while (reader) {
      auto got = reader->read(piece);
      if (!got || *got == 0) break;
      streamed += *got;
    }
  });
  if (size == 0 || streamed != size) {
    std::fprintf(stderr, "the table's /big.js did not decode\n");
    return 1;
  }
  // The first run of all is the only one whose memory is untouched, as at a first request.
  std::printf("decode alone, %zu bytes: first run %.1f ms; median of %d: whole %.1f ms, in %zu B pieces %.1f ms\n",
              size, whole.first_ms, kRuns, whole.median_ms, kPiece, pieces.median_ms);
  return 0;
}
