// The sums the page's figures take over a whole stream of output bytes: of
// each sample's square about 128, of the square of each step from one
// sample to the next, and of its product with the input's sample. Worked out
// here in the module, beside the bytes, so that no pass over them is left to
// the page's scripts; whole numbers, so that they equal the scripts' own sums
// exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

struct StreamSums {
  std::uint64_t squares = 0;
  std::uint64_t steps = 0;
};

// A stretch short enough that its sums fit 32 bits (255² × 65536 < 2^32),
// each added to the 64-bit whole after.
constexpr std::size_t SUM_STRETCH = 65536;

#if defined(__wasm_simd128__)
// The four 32-bit lanes added, exact mod 2^32, which a stretch's sum is.
inline std::uint32_t lanes_sum(v128_t v) {
  return wasm_u32x4_extract_lane(v, 0) + wasm_u32x4_extract_lane(v, 1) +
         wasm_u32x4_extract_lane(v, 2) + wasm_u32x4_extract_lane(v, 3);
}

// Sixteen samples s[i, i + 16) at a time, i ≥ 1, each with the one before
// it, in 16-bit lanes whose squares dot-product in pairs into 32-bit ones.
// A stretch gives each 32-bit lane at most 65536 / 4 squares of a step.
inline std::size_t vector_sums(const std::uint8_t* s, std::size_t i,
                               std::size_t end, std::uint32_t& squares,
                               std::uint32_t& steps) {
  const v128_t flip = wasm_i8x16_splat(static_cast<std::int8_t>(0x80));
  v128_t q = wasm_i32x4_splat(0);
  v128_t d = wasm_i32x4_splat(0);
  for (; i + 16 <= end; i += 16) {
    const v128_t here = wasm_v128_load(s + i);
    const v128_t before = wasm_v128_load(s + i - 1);
    // A byte with its top bit flipped is, as a signed byte, byte − 128.
    const v128_t centred = wasm_v128_xor(here, flip);
    const v128_t c_lo = wasm_i16x8_extend_low_i8x16(centred);
    const v128_t c_hi = wasm_i16x8_extend_high_i8x16(centred);
    q = wasm_i32x4_add(q, wasm_i32x4_dot_i16x8(c_lo, c_lo));
    q = wasm_i32x4_add(q, wasm_i32x4_dot_i16x8(c_hi, c_hi));
    const v128_t d_lo = wasm_i16x8_sub(wasm_u16x8_extend_low_u8x16(here),
                                       wasm_u16x8_extend_low_u8x16(before));
    const v128_t d_hi = wasm_i16x8_sub(wasm_u16x8_extend_high_u8x16(here),
                                       wasm_u16x8_extend_high_u8x16(before));
    d = wasm_i32x4_add(d, wasm_i32x4_dot_i16x8(d_lo, d_lo));
    d = wasm_i32x4_add(d, wasm_i32x4_dot_i16x8(d_hi, d_hi));
  }
  squares += lanes_sum(q);
  steps += lanes_sum(d);
  return i;
}
#endif

#if defined(__wasm_simd128__)
// Sixteen products (x[i] − 128)(y[i] − 128) at a time, in 16-bit lanes
// dot-multiplied in pairs into 32-bit ones: a stretch gives each 32-bit
// lane at most 65536 / 4 products of magnitude 2^14 at most, within 2^28.
inline std::size_t vector_cross(const std::uint8_t* x, const std::uint8_t* y,
                                std::size_t i, std::size_t end,
                                std::int32_t& sum) {
  const v128_t flip = wasm_i8x16_splat(static_cast<std::int8_t>(0x80));
  v128_t p = wasm_i32x4_splat(0);
  for (; i + 16 <= end; i += 16) {
    const v128_t a = wasm_v128_xor(wasm_v128_load(x + i), flip);
    const v128_t b = wasm_v128_xor(wasm_v128_load(y + i), flip);
    p = wasm_i32x4_add(p, wasm_i32x4_dot_i16x8(wasm_i16x8_extend_low_i8x16(a),
                                               wasm_i16x8_extend_low_i8x16(b)));
    p = wasm_i32x4_add(p,
                       wasm_i32x4_dot_i16x8(wasm_i16x8_extend_high_i8x16(a),
                                            wasm_i16x8_extend_high_i8x16(b)));
  }
  sum += static_cast<std::int32_t>(lanes_sum(p));
  return i;
}
#endif

// The sum of (x[i] − 128)(y[i] − 128) over two streams of `n` bytes, a
// stretch at a time in 32 bits (128² × 65536 = 2^30), as the figures'
// scripts sum it.
inline std::int64_t cross_sum(const std::uint8_t* x, const std::uint8_t* y,
                              std::size_t n) {
  std::int64_t whole = 0;
  for (std::size_t at = 0; at < n; at += SUM_STRETCH) {
    const std::size_t end = n - at < SUM_STRETCH ? n : at + SUM_STRETCH;
    std::int32_t sum = 0;
    std::size_t i = at;
#if defined(__wasm_simd128__)
    i = vector_cross(x, y, i, end, sum);
#endif
    for (; i < end; ++i) sum += (x[i] - 128) * (y[i] - 128);
    whole += sum;
  }
  return whole;
}

inline StreamSums stream_sums(const std::uint8_t* s, std::size_t n) {
  StreamSums sums;
  for (std::size_t at = 0; at < n; at += SUM_STRETCH) {
    const std::size_t end = n - at < SUM_STRETCH ? n : at + SUM_STRETCH;
    std::uint32_t squares = 0;
    std::uint32_t steps = 0;
    std::size_t i = at;
    // The first sample has no step before it.
    if (i == 0) {
      squares = static_cast<std::uint32_t>((s[0] - 128) * (s[0] - 128));
      i = 1;
    }
#if defined(__wasm_simd128__)
    i = vector_sums(s, i, end, squares, steps);
#endif
    for (; i < end; ++i) {
      const int v = s[i] - 128;
      const int step = s[i] - s[i - 1];
      squares += static_cast<std::uint32_t>(v * v);
      steps += static_cast<std::uint32_t>(step * step);
    }
    sums.squares += squares;
    sums.steps += steps;
  }
  return sums;
}
