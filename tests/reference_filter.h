// A plain per-byte model of the filter, written from its rules with different
// arithmetic (long double, explicit modular reduction), to check the real one
// against. Slow and obvious on purpose.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

struct ReferenceResult {
  std::vector<std::uint8_t> bytes;  // the filtered block
  int prev = 0;                     // the state after the block
  bool domain_error = false;        // a product left the 64-bit range
};

inline int reference_wrap16(long long v) {
  long long r = v % 65536;
  if (r < 0) r += 65536;
  return r >= 32768 ? static_cast<int>(r - 65536) : static_cast<int>(r);
}

// trunc(factor * cur) as a 64-bit integer, or nothing when it lies outside
// the 64-bit range.
inline std::optional<long long> reference_product(float factor, int cur) {
  const long double product =
      std::trunc(static_cast<long double>(factor) * cur);
  if (!(product >= -9223372036854775808.0L &&
        product <= 9223372036854775807.0L)) {
    return std::nullopt;
  }
  return static_cast<long long>(product);
}

// The output byte for a sample whose truncated product is `product`, in the
// window of `limit` around `ref`.
inline std::uint8_t reference_bounded(long long product, int ref, int limit) {
  const int scaled = reference_wrap16(product);
  const int lo = reference_wrap16(ref - limit);
  const int hi = reference_wrap16(ref + limit);
  int t = scaled;
  if (!(t > lo)) t = lo;
  if (t >= hi) t = hi;
  if (t < -128) t = -128;
  if (t > 127) t = 127;
  return static_cast<std::uint8_t>(t + 128);
}

// Filters one block whose left neighbour is `prev`.
inline ReferenceResult reference_block(const std::vector<std::uint8_t>& in,
                                       float factor, int limit, int prev) {
  std::optional<long long> products[256];
  for (int b = 0; b < 256; ++b)
    products[b] = reference_product(factor, b - 128);

  ReferenceResult result;
  result.bytes = in;
  result.prev = prev;
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int cur = static_cast<int>(in[i]) - 128;
    int ref;
    if (i == n - 1) {
      ref = cur;
    } else {
      const int sum = result.prev + (static_cast<int>(in[i + 1]) - 128);
      ref = sum / 2;  // C++ division truncates toward zero
    }
    if (!products[in[i]]) {
      result.domain_error = true;
      return result;
    }
    result.bytes[i] = reference_bounded(*products[in[i]], ref, limit);
    result.prev = cur;
  }
  return result;
}

// Filters a whole file the way a run does: blocks of `block_size`, the state
// carried from one to the next. Stops at the first block with a domain error,
// leaving out that block, as the run does.
inline ReferenceResult reference_file(const std::vector<std::uint8_t>& in,
                                      float factor, int limit,
                                      std::size_t block_size) {
  ReferenceResult file;
  int prev = 0;
  for (std::size_t start = 0; start < in.size(); start += block_size) {
    const std::size_t end = std::min(in.size(), start + block_size);
    const std::vector<std::uint8_t> block(in.begin() + start, in.begin() + end);
    ReferenceResult r = reference_block(block, factor, limit, prev);
    if (r.domain_error) {
      file.domain_error = true;
      break;
    }
    file.bytes.insert(file.bytes.end(), r.bytes.begin(), r.bytes.end());
    prev = r.prev;
  }
  file.prev = prev;
  return file;
}
