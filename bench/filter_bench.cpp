// Throughput of the block filter on each vector unit and of the listing on
// one 20000-byte block, beside memcpy of the same block in the same run, the
// ceiling for any pass over the bytes; and of the filter over 64 MiB held in
// memory, block by block as the page filters a sound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "block_filter.h"
#include "listing.h"

namespace {

SampleBlock random_block() {
  SampleBlock block;
  std::mt19937 random(42);
  for (auto& b : block.bytes) b = static_cast<std::uint8_t>(random());
  block.count = BLOCK_SIZE;
  return block;
}

void count_block_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(BLOCK_SIZE));
}

void BM_Memcpy(benchmark::State& state) {
  const SampleBlock source = random_block();
  SampleBlock target;
  for (auto _ : state) {
    std::memcpy(target.bytes.data(), source.bytes.data(), BLOCK_SIZE);
    benchmark::DoNotOptimize(target.bytes.data());
    benchmark::ClobberMemory();
  }
  count_block_bytes(state);
}
BENCHMARK(BM_Memcpy);

// Filters the same block over and over in place: the work per byte does not
// depend on the values, so the changing contents do not matter.
void BM_FilterBlock(benchmark::State& state, VectorUnit unit, float factor,
                    int limit) {
  if (!vector_unit_available(unit)) {
    state.SkipWithError("vector unit not available on this processor");
    return;
  }
  SampleBlock block = random_block();
  const FilterSettings settings{factor, static_cast<std::int16_t>(limit)};
  FilterState filter_state;
  // The unit each row ran on, "best" rows included.
  state.SetLabel(vector_unit_name(unit));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        filter_block_with(unit, block, settings, filter_state));
    benchmark::DoNotOptimize(block.bytes.data());
    benchmark::ClobberMemory();
  }
  count_block_bytes(state);
}
BENCHMARK_CAPTURE(BM_FilterBlock, best_0_7_limit_10, best_vector_unit(), 0.7f,
                  10);
BENCHMARK_CAPTURE(BM_FilterBlock, best_1_limit_255, best_vector_unit(), 1.0f,
                  255);
BENCHMARK_CAPTURE(BM_FilterBlock, best_300_limit_minus_3, best_vector_unit(),
                  300.0f, -3);
BENCHMARK_CAPTURE(BM_FilterBlock, sse2_0_7_limit_10, VectorUnit::sse2, 0.7f,
                  10);
BENCHMARK_CAPTURE(BM_FilterBlock, sse2_300_limit_minus_3, VectorUnit::sse2,
                  300.0f, -3);
BENCHMARK_CAPTURE(BM_FilterBlock, scalar_0_7_limit_10, VectorUnit::scalar, 0.7f,
                  10);

// The 64 MiB the stream benchmarks filter, made once for all of them, and
// the room for their filtered copy, written once so that it is in memory
// before the first pass is timed.
constexpr std::size_t STREAM_SIZE = 64 << 20;

const std::vector<std::uint8_t>& stream_sound() {
  static const std::vector<std::uint8_t> sound = [] {
    std::vector<std::uint8_t> bytes(STREAM_SIZE);
    std::mt19937 random(42);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  }();
  return sound;
}

std::vector<std::uint8_t>& stream_filtered() {
  static std::vector<std::uint8_t> filtered(STREAM_SIZE);
  return filtered;
}

// Filters 64 MiB as the page does: block by block, each block of the
// sound copied into its place in the filtered copy and filtered there, so
// that the sound is read once and its copy written once, the loop of
// plim_filter_sound in web/plim_web.cpp. Named BM_FilterStream/UNIT/F/L.
void BM_FilterStream(benchmark::State& state, VectorUnit unit, float factor,
                     int limit) {
  if (!vector_unit_available(unit)) {
    state.SkipWithError("vector unit not available on this processor");
    return;
  }
  const std::vector<std::uint8_t>& sound = stream_sound();
  std::vector<std::uint8_t>& filtered = stream_filtered();
  const FilterSettings settings{factor, static_cast<std::int16_t>(limit)};
  for (auto _ : state) {
    FilterState filter_state;
    for (std::size_t at = 0; at < STREAM_SIZE; at += BLOCK_SIZE) {
      const std::size_t n = std::min(BLOCK_SIZE, STREAM_SIZE - at);
      std::memcpy(filtered.data() + at, sound.data() + at, n);
      benchmark::DoNotOptimize(filter_bytes_with(unit, filtered.data() + at, n,
                                                 settings, filter_state));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(STREAM_SIZE));
}

// The settings the page's speed is measured at, on every vector unit this
// build has (on x86-64, SSE2 and AVX2).
const bool stream_benchmarks = [] {
  const struct {
    const char* name;
    float factor;
    int limit;
  } settings[] = {{"0.7/10", 0.7f, 10},   {"1/255", 1.0f, 255},
                  {"300/-3", 300.0f, -3}, {"1.7/3", 1.7f, 3},
                  {"2/255", 2.0f, 255},   {"1000/10", 1000.0f, 10}};
  for (const VectorUnit unit : ALL_VECTOR_UNITS) {
    if (unit == VectorUnit::scalar || !vector_unit_built(unit)) continue;
    for (const auto& s : settings) {
      const std::string name = std::string("BM_FilterStream/") +
                               vector_unit_name(unit) + "/" + s.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_FilterStream, unit,
                                   s.factor, s.limit)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// Formats and writes the listing of one block to /dev/null.
void BM_WriteListing(benchmark::State& state) {
  const SampleBlock block = random_block();
  std::FILE* sink = std::fopen("/dev/null", "w");
  std::setvbuf(sink, nullptr, _IONBF, 0);
  for (auto _ : state) {
    const std::string_view text = listing_text(block);
    std::fwrite(text.data(), 1, text.size(), sink);
  }
  std::fclose(sink);
  count_block_bytes(state);
}
BENCHMARK(BM_WriteListing);

}  // namespace

BENCHMARK_MAIN();
