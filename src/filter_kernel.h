// The vector form of the block filter, written once over a small set of
// vector operations `V` (16 bytes with SSE2, NEON and WebAssembly SIMD, 32 with
// AVX2) and instantiated by each vector unit's own source file. It gives
// exactly the bytes of the per-byte arithmetic in block_filter.cpp; the
// reasoning is below.
//
// Everything here that is compiled into code is a template on `V` or in an
// unnamed namespace, so that the AVX2 instructions of one source file can
// never be linked in place of the SSE2 code of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The volume factor taken apart for integer arithmetic: |factor| = mantissa *
// 2^exponent with a mantissa below 2^24, so the exact product with a sample
// magnitude of at most 128 is below 2^31 and can be formed from 16-bit halves.
// Two factors get shorter forms of their own: one of magnitude below 1 with a
// 16-bit multiplier that gives the same floor for every magnitude (checked
// over all of them when the multiplier is chosen), and one of magnitude 1.
struct KernelParams {
  enum class Shape {
    fraction,  // |factor| < 1: the top half of one 16-bit product
    unit,      // |factor| = 1: the sample itself, or its negation
    small,     // |factor| < 2^8: the product's top half, shifted right
    medium,    // 2^8 <= |factor| < 2^23: the product shifted right 1 to 15
    large,     // |factor| >= 2^23: the product's low half, shifted left
  };
  // How the window is applied.
  enum class Window {
    byte,   // limit 0..255: bounds in byte arithmetic, never wrapping
    wide,   // any other limit that may wrap: bounds in 16-bit arithmetic
    empty,  // limit -255..-1: lower bound above upper, neither wrapping, so
            // the upper bound is the result and the scaled sample is unused
  };
  Shape shape = Shape::small;
  Window window = Window::wide;
  std::uint16_t multiplier = 0;     // fraction: floor(a * m / 2^16)
  std::uint16_t mantissa_low = 0;   // low 16 bits of the mantissa
  std::uint16_t mantissa_high = 0;  // high 8 bits of the mantissa
  int shift = 0;                    // as the shape says
  bool negative_factor = false;
  std::int16_t spike_limit = 0;
  // The WebAssembly SIMD unit's own form of the scaled sample (worked out
  // only where the build has that unit): |factor| = whole + part, whole an
  // integer and 0 <= part < 1, so that floor(|factor| * a) for a magnitude
  // a of 0..128 is a * whole, one 16-bit product modulo 2^16, plus floor(a *
  // part) = floor(a * part_top / 2^16), the fraction's multiplier (0 where
  // every such floor is 0).
  std::uint16_t whole = 0;  // trunc(|factor|) modulo 2^16
  std::uint16_t part_top = 0;
  // Where one exists, floor(a * part) = floor((a * part_short + part_offset)
  // / 2^9) for every a of 0..128, part_short below 2^9 and the sum below
  // 2^16: one 16-bit low product, an add and a shift.
  bool part_is_short = false;
  std::uint16_t part_short = 0;
  std::uint16_t part_offset = 0;
};

namespace {

// Per-lane reasoning, for sample bytes p (previous), x (current), n (next),
// each biased by 128:
//
// Scaled sample. trunc(factor * cur) = sign * floor(|factor| * |cur|), and
// |factor| * |cur| = mantissa * |cur| * 2^exponent, an integer product below
// 2^31 shifted by the exponent; its low 16 bits are built from 16-bit
// multiplies of |cur| by the mantissa's halves, then negated modulo 2^16 when
// the product is negative. That is the 16-bit scaled sample exactly.
//
// Reference. avg_u8 gives ceil((p + n) / 2) on biased bytes; truncation
// toward zero differs from it only for odd sums above zero, which is exactly
// when the sum is odd and the average is above 128: one is taken off there.
//
// Bounds and saturation. Saturating to a byte is monotone, so saturating
// max(min(...)) equals max(min(...)) of the saturated values: the scaled
// sample and both window bounds are saturated to bytes first (signed packs),
// then bounded with unsigned byte max and min on the biased values. With a
// limit of 0..255 the bounds never wrap, and saturating byte adds give them
// directly; other limits go through 16-bit wrap-around arithmetic.
template <class V, KernelParams::Shape SHAPE, KernelParams::Window WINDOW>
struct Lanes {
  using Shape = KernelParams::Shape;
  using Window = KernelParams::Window;
  using reg = typename V::reg;
  reg bias = V::set8(static_cast<char>(0x80));
  reg zero = V::set8(0);
  reg one = V::set8(1);
  reg bias16 = V::set16(128);
  reg multiplier = V::set16(0);
  reg mantissa_low = V::set16(0);
  reg mantissa_high = V::set16(0);
  reg factor_sign = V::set8(0);
  reg negation_carry = V::set8(0);
  reg limit8 = V::set8(0);
  reg limit16 = V::set16(0);
  typename V::count shift_right = V::shift_count(0);
  typename V::count shift_left = V::shift_count(0);

  explicit Lanes(const KernelParams& k)
      : multiplier(V::set16(static_cast<short>(k.multiplier))),
        mantissa_low(V::set16(static_cast<short>(k.mantissa_low))),
        mantissa_high(V::set16(static_cast<short>(k.mantissa_high))),
        factor_sign(V::set8(k.negative_factor ? static_cast<char>(0xff) : 0)),
        negation_carry(V::set8(k.negative_factor ? 1 : 0)),
        limit8(V::set8(static_cast<char>(
            (WINDOW == Window::empty ? -k.spike_limit : k.spike_limit) &
            0xff))),
        limit16(V::set16(k.spike_limit)) {
    if constexpr (SHAPE == Shape::small) {
      shift_right = V::shift_count(k.shift);
    } else if constexpr (SHAPE == Shape::medium) {
      shift_right = V::shift_count(k.shift);
      shift_left = V::shift_count(16 - k.shift);
    } else {
      shift_left = V::shift_count(k.shift);
    }
  }

  // floor(|factor| * a) modulo 2^16, for 16-bit lanes a of 0..128.
  reg magnitude(reg a) const {
    if constexpr (SHAPE == Shape::fraction) {
      return V::mulhi_u16(a, multiplier);
    }
    const reg high =
        V::add16(V::mullo16(a, mantissa_high), V::mulhi_u16(a, mantissa_low));
    if constexpr (SHAPE == Shape::small) {
      return V::srl16(high, shift_right);
    } else if constexpr (SHAPE == Shape::medium) {
      return V::or_(V::srl16(V::mullo16(a, mantissa_low), shift_right),
                    V::sll16(high, shift_left));
    } else {
      return V::sll16(V::mullo16(a, mantissa_low), shift_left);
    }
  }

  // The scaled samples, saturated to bytes, biased.
  reg scaled(reg x) const {
    if constexpr (SHAPE == Shape::unit) {
      // -cur biased is 256 - x: 255 - x (all bits flipped) plus one,
      // saturated, so that -(-128) becomes 127.
      return V::adds_u8(V::xor_(x, factor_sign), negation_carry);
    }
    const reg cur = V::xor_(x, bias);
    const reg abs8 = V::abs8(cur);
    // The top bit of each lane: the product is negative.
    const reg sign = V::xor_(cur, factor_sign);
    const reg mag_lo = magnitude(V::widen_lo(abs8));
    const reg mag_hi = magnitude(V::widen_hi(abs8));
    if constexpr (SHAPE == Shape::fraction || SHAPE == Shape::small) {
      // Below 2^15 the magnitude needs no wrap-around, so the sign can be
      // applied after saturating it to a byte: 128 + m or 128 - m, each
      // saturated, is the biased byte of +m or -m saturated.
      const reg mag8 = V::packus16(mag_lo, mag_hi);
      return V::select_by_sign(sign, V::subs_u8(bias, mag8),
                               V::adds_u8(bias, mag8));
    }
    const reg negative8 = V::cmpgt8(zero, sign);
    const reg neg_lo = V::widen_mask_lo(negative8);
    const reg neg_hi = V::widen_mask_hi(negative8);
    const reg lo = V::sub16(V::xor_(mag_lo, neg_lo), neg_lo);
    const reg hi = V::sub16(V::xor_(mag_hi, neg_hi), neg_hi);
    return V::xor_(V::packs16(lo, hi), bias);
  }

  // The filtered bytes for current bytes x between neighbours p and n.
  reg filter(reg p, reg x, reg n) const { return bounded(p, scaled(x), n); }

  // The scaled samples s (biased bytes, saturated) kept inside the window
  // around the average of neighbours p and n.
  reg bounded(reg p, reg s, reg n) const {
    const reg avg = V::avg_u8(p, n);
    const reg odd = V::and_(V::xor_(p, n), one);
    // avg - 128 saturated is at least 1 exactly when the average is above
    // 128, so its minimum with `odd` is the one to take off.
    const reg ref = V::sub8(avg, V::min_u8(V::subs_u8(avg, bias), odd));
    if constexpr (WINDOW == Window::empty) {
      return V::subs_u8(ref, limit8);  // ref + limit, saturated
    }
    reg lo;
    reg hi;
    if constexpr (WINDOW == Window::byte) {
      lo = V::subs_u8(ref, limit8);
      hi = V::adds_u8(ref, limit8);
    } else {
      const reg ref_lo = V::sub16(V::widen_lo(ref), bias16);
      const reg ref_hi = V::sub16(V::widen_hi(ref), bias16);
      lo = V::xor_(
          V::packs16(V::sub16(ref_lo, limit16), V::sub16(ref_hi, limit16)),
          bias);
      hi = V::xor_(
          V::packs16(V::add16(ref_lo, limit16), V::add16(ref_hi, limit16)),
          bias);
    }
    return V::min_u8(V::max_u8(s, lo), hi);
  }
};

// Filters bytes[0 .. count-2] in place, every one of which has both of its
// neighbours in the block; `prev_byte` is the byte before the block. The last
// byte, its own reference, is left to the caller. Each step loads the
// previous bytes of the next step before storing its own, so every load sees
// unfiltered bytes; the few bytes after the last full step go through a
// padded copy. `lanes` is a Lanes or a unit's own form of it.
template <class V, class L>
void filter_steps(std::uint8_t* bytes, std::size_t count,
                  std::uint8_t prev_byte, const L& lanes) {
  constexpr std::size_t W = V::WIDTH;
  std::size_t i = 0;
  if (W < count) {
    std::uint8_t head[W];
    head[0] = prev_byte;
    std::memcpy(head + 1, bytes, W - 1);
    typename V::reg p = V::load(head);
    for (;;) {
      const typename V::reg out =
          lanes.filter(p, V::load(bytes + i), V::load(bytes + i + 1));
      const bool more = i + 2 * W < count;
      if (more) {
        p = V::load(bytes + i + W - 1);
      } else {
        prev_byte = bytes[i + W - 1];
      }
      V::store(bytes + i, out);
      i += W;
      if (!more) break;
    }
  }
  const std::size_t rest = count - 1 - i;  // below W
  if (rest > 0) {
    std::uint8_t padded[W + 2] = {};
    padded[0] = prev_byte;
    std::memcpy(padded + 1, bytes + i, rest + 1);
    std::uint8_t out[W];
    V::store(out, lanes.filter(V::load(padded), V::load(padded + 1),
                               V::load(padded + 2)));
    std::memcpy(bytes + i, out, rest);
  }
}

// The steps a unit takes at once (V::STEPS where it says, else one): where
// the compiler keeps each step's loop overhead, several steps share it.
template <class V>
constexpr std::size_t steps_at_once() {
  if constexpr (requires { V::STEPS; }) {
    return V::STEPS;
  } else {
    return 1;
  }
}

// filter_steps, the steps taken steps_at_once() at a time while a whole
// group and the byte after it are in the block; every load of a group comes
// before its stores.
template <class V, class L>
void filter_with_lanes(std::uint8_t* bytes, std::size_t count,
                       std::uint8_t prev_byte, const L& lanes) {
  constexpr std::size_t W = V::WIDTH;
  constexpr std::size_t S = steps_at_once<V>();
  std::size_t done = 0;
  if constexpr (S > 1) {
    if (S * W < count) {
      std::uint8_t head[W];
      head[0] = prev_byte;
      std::memcpy(head + 1, bytes, W - 1);
      typename V::reg p = V::load(head);
      do {
        typename V::reg out[S];
        for (std::size_t s = 0; s < S; ++s) {
          const std::uint8_t* at = bytes + done + s * W;
          out[s] = lanes.filter(s == 0 ? p : V::load(at - 1), V::load(at),
                                V::load(at + 1));
        }
        p = V::load(bytes + done + S * W - 1);
        prev_byte = bytes[done + S * W - 1];
        for (std::size_t s = 0; s < S; ++s) {
          V::store(bytes + done + s * W, out[s]);
        }
        done += S * W;
      } while (done + S * W < count);
    }
  }
  filter_steps<V>(bytes + done, count - done, prev_byte, lanes);
}

template <class V, KernelParams::Shape SHAPE, KernelParams::Window WINDOW>
void filter_all_but_last(std::uint8_t* bytes, std::size_t count,
                         std::uint8_t prev_byte, const KernelParams& params) {
  filter_with_lanes<V>(bytes, count, prev_byte,
                       Lanes<V, SHAPE, WINDOW>(params));
}

template <class V, KernelParams::Shape SHAPE>
void filter_in_window(std::uint8_t* bytes, std::size_t count,
                      std::uint8_t prev_byte, const KernelParams& params) {
  using Window = KernelParams::Window;
  if (params.window == Window::byte) {
    filter_all_but_last<V, SHAPE, Window::byte>(bytes, count, prev_byte,
                                                params);
  } else {
    filter_all_but_last<V, SHAPE, Window::wide>(bytes, count, prev_byte,
                                                params);
  }
}

template <class V>
void filter_vectors(std::uint8_t* bytes, std::size_t count,
                    std::uint8_t prev_byte, const KernelParams& params) {
  using Shape = KernelParams::Shape;
  using Window = KernelParams::Window;
  if (params.window == Window::empty) {
    // The scaled sample is not used, so one form serves every factor.
    return filter_all_but_last<V, Shape::unit, Window::empty>(
        bytes, count, prev_byte, params);
  }
  switch (params.shape) {
    case Shape::fraction:
      return filter_in_window<V, Shape::fraction>(bytes, count, prev_byte,
                                                  params);
    case Shape::unit:
      return filter_in_window<V, Shape::unit>(bytes, count, prev_byte, params);
    case Shape::small:
      return filter_in_window<V, Shape::small>(bytes, count, prev_byte, params);
    case Shape::medium:
      return filter_in_window<V, Shape::medium>(bytes, count, prev_byte,
                                                params);
    case Shape::large:
      return filter_in_window<V, Shape::large>(bytes, count, prev_byte, params);
  }
}

}  // namespace

/// A vector unit's entry point: filters bytes[0 .. count-2]. Each unit's
/// source file is built on every processor and defines its unit's
/// `extern const VectorFilter` (SSE2_FILTER, ...), which block_filter.cpp's
/// table of units reads: the unit's code where the compiler was given the
/// unit's instructions, else null, this build lacking the unit.
using VectorFilter = void (*)(std::uint8_t* bytes, std::size_t count,
                              std::uint8_t prev_byte,
                              const KernelParams& params);
