// What serving the page costs: AssetTable::get (lookup, allocation, decompression afresh) for
// every asset, next to BrotliDecoderDecompress called directly on the same streams into a
// buffer of the known size. The difference is the table's own overhead.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <vector>

#include "framework/assets/asset_table.hpp"

namespace {

struct Stream {
  std::span<const std::uint8_t> stored;
  std::size_t plain_size;
};

// The plain sizes, found once outside the timed loops.
std::vector<Stream> streams(const fw::AssetTable& table) {
  std::vector<Stream> out;
  for (const fw::StoredAsset& asset : table.iterate()) out.push_back({asset.bytes, table.get(asset.path)->size()});
  return out;
}

std::int64_t plain_total(const std::vector<Stream>& all) {
  std::int64_t total = 0;
  for (const Stream& s : all) total += static_cast<std::int64_t>(s.plain_size);
  return total;
}

void TableGetEveryAsset(benchmark::State& state) {
  const fw::AssetTable table = fw::AssetTable::embedded();
  const auto all = streams(table);
  for (auto _ : state) {
    for (const fw::StoredAsset& asset : table.iterate()) {
      auto bytes = table.get(asset.path);
      benchmark::DoNotOptimize(bytes);
    }
  }
  state.SetBytesProcessed(state.iterations() * plain_total(all));
  state.counters["assets"] = static_cast<double>(all.size());
}
BENCHMARK(TableGetEveryAsset)->Unit(benchmark::kMicrosecond);

void DirectDecodeEveryAsset(benchmark::State& state) {
  const fw::AssetTable table = fw::AssetTable::embedded();
  const auto all = streams(table);
  for (auto _ : state) {
    for (const Stream& s : all) {
      std::vector<std::uint8_t> out(s.plain_size);
      std::size_t size = out.size();
      auto result = BrotliDecoderDecompress(s.stored.size(), s.stored.data(), &size, out.data());
      benchmark::DoNotOptimize(result);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(state.iterations() * plain_total(all));
  state.counters["assets"] = static_cast<double>(all.size());
}
BENCHMARK(DirectDecodeEveryAsset)->Unit(benchmark::kMicrosecond);

// The lookup alone: a path the table does not hold.
void TableMissingPath(benchmark::State& state) {
  const fw::AssetTable table = fw::AssetTable::embedded();
  for (auto _ : state) benchmark::DoNotOptimize(table.get("/assets/no-such-file.js"));
}
BENCHMARK(TableMissingPath);

}  // namespace

BENCHMARK_MAIN();
