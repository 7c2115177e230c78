// The per-sample arithmetic of the filter. All working values are 16-bit
// signed with two's-complement wrap-around; the wrap is done on purpose by
// reducing to the low 16 bits, never left to signed overflow.
#include "block_filter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::int16_t low16(long long value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// The factor times the sample, truncated toward zero and reduced to 16 bits.
// A float times an 8-bit integer is exact in double precision, so the
// truncation sees the true product.
std::int16_t scaled_sample(float factor, int sample) {
  const double product = std::trunc(static_cast<double>(factor) * sample);
  if (!(product >= -0x1p63 && product < 0x1p63)) {
    floating_point_stop("Domain.");
  }
  return low16(static_cast<long long>(product));
}

// Keeps the scaled sample inside [ref - limit, ref + limit], lower bound
// first, so an empty window (negative limit) always yields its upper bound.
int bounded_sample(int scaled, int ref, int limit) {
  const int lo = low16(ref - limit);
  const int hi = low16(ref + limit);
  int t = scaled > lo ? scaled : lo;
  if (t >= hi) {
    t = hi;
  }
  return t < -128 ? -128 : (t > 127 ? 127 : t);
}

}  // namespace

void filter_block(SampleBlock& block, const FilterSettings& settings,
                  FilterState& state) {
  std::uint8_t* bytes = block.bytes.data();
  const std::size_t count = block.count;
  int prev = state.prev;
  for (std::size_t i = 0; i < count; ++i) {
    const int cur = bytes[i] - SAMPLE_BIAS;
    // The last byte of a block is its own reference: the next block's first
    // byte is not in memory yet.
    const int ref =
        i + 1 < count ? (prev + (bytes[i + 1] - SAMPLE_BIAS)) / 2 : cur;
    const int scaled = scaled_sample(settings.volume_factor, cur);
    bytes[i] = static_cast<std::uint8_t>(
        bounded_sample(scaled, ref, settings.spike_limit) + SAMPLE_BIAS);
    prev = cur;
  }
  state.prev = static_cast<std::int16_t>(prev);
}

void floating_point_stop(const char* cause) {
  std::fflush(stdout);
  std::fputs("Floating point error: ", stderr);
  std::fputs(cause, stderr);
  std::exit(3);
}
