// Throughput of the block filter and the listing formatter on one 20000-byte
// block, beside memcpy of the same block in the same run, the ceiling for any
// pass over the bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "block_filter.h"

namespace {

SampleBlock random_block() {
  SampleBlock block;
  std::mt19937 random(42);
  for (auto& b : block.bytes) b = static_cast<std::uint8_t>(random());
  block.count = BLOCK_SIZE;
  return block;
}

void BM_Memcpy(benchmark::State& state) {
  const SampleBlock source = random_block();
  SampleBlock target;
  for (auto _ : state) {
    std::memcpy(target.bytes.data(), source.bytes.data(), BLOCK_SIZE);
    benchmark::DoNotOptimize(target.bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(BLOCK_SIZE));
}
BENCHMARK(BM_Memcpy);

// Filters a copy of the same block each time, so every pass sees the same
// data; the copy is the memcpy measured above.
void BM_FilterBlock(benchmark::State& state, float factor, int limit) {
  const SampleBlock source = random_block();
  const FilterSettings settings{factor, static_cast<std::int16_t>(limit)};
  SampleBlock block;
  FilterState filter_state;
  for (auto _ : state) {
    std::memcpy(block.bytes.data(), source.bytes.data(), BLOCK_SIZE);
    block.count = BLOCK_SIZE;
    filter_block(block, settings, filter_state);
    benchmark::DoNotOptimize(block.bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(BLOCK_SIZE));
}
BENCHMARK_CAPTURE(BM_FilterBlock, volume_0_7_limit_10, 0.7f, 10);
BENCHMARK_CAPTURE(BM_FilterBlock, volume_1_limit_255, 1.0f, 255);
BENCHMARK_CAPTURE(BM_FilterBlock, volume_300_limit_minus_3, 300.0f, -3);

}  // namespace

BENCHMARK_MAIN();
