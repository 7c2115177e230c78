// The block filter on WebAssembly SIMD, 16 bytes at a time: the unit of the
// page's SIMD module, the one of the page's two modules (and of any build)
// whose compiler has WebAssembly SIMD; in every other this file holds only
// its unit's absence. Each operation is the WebAssembly form of its SSE2
// namesake; WebAssembly shifts every lane by one plain integer, taken modulo
// 16, and has no top half of a 16-bit product, which is made of two low
// halves here. So beside the kernel's forms for a factor of magnitude 1 and
// an empty window, this unit scales by the factor's split into a whole and
// a part, with shifts by constants alone, and never by the kernel's shifted
// shapes, whose counts reach 16 and 31 (block_filter.cpp).
#include "filter_kernel.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

namespace {

struct Simd128 {
  using reg = v128_t;
  using count = int;
  static constexpr std::size_t WIDTH = 16;
  // The browser's compiler keeps a loop's checks and counting as written,
  // about a quarter of a single step's instructions.
  static constexpr std::size_t STEPS = 4;
  static reg load(const std::uint8_t* p) { return wasm_v128_load(p); }
  static void store(std::uint8_t* p, reg v) { wasm_v128_store(p, v); }
  static reg set8(char v) { return wasm_i8x16_splat(v); }
  static reg set16(short v) { return wasm_i16x8_splat(v); }
  static count shift_count(int n) { return n; }
  static reg srl16(reg a, count n) { return wasm_u16x8_shr(a, n); }
  static reg sll16(reg a, count n) { return wasm_i16x8_shl(a, n); }
  static reg and_(reg a, reg b) { return wasm_v128_and(a, b); }
  static reg or_(reg a, reg b) { return wasm_v128_or(a, b); }
  static reg xor_(reg a, reg b) { return wasm_v128_xor(a, b); }
  static reg sub8(reg a, reg b) { return wasm_i8x16_sub(a, b); }
  static reg subs_u8(reg a, reg b) { return wasm_u8x16_sub_sat(a, b); }
  static reg adds_u8(reg a, reg b) { return wasm_u8x16_add_sat(a, b); }
  static reg avg_u8(reg a, reg b) { return wasm_u8x16_avgr(a, b); }
  static reg min_u8(reg a, reg b) { return wasm_u8x16_min(a, b); }
  static reg max_u8(reg a, reg b) { return wasm_u8x16_max(a, b); }
  static reg cmpgt8(reg a, reg b) { return wasm_i8x16_gt(a, b); }
  static reg widen_lo(reg a) { return wasm_u16x8_extend_low_u8x16(a); }
  static reg widen_hi(reg a) { return wasm_u16x8_extend_high_u8x16(a); }
  static reg widen_mask_lo(reg m) { return wasm_i16x8_extend_low_i8x16(m); }
  static reg widen_mask_hi(reg m) { return wasm_i16x8_extend_high_i8x16(m); }
  static reg packs16(reg a, reg b) { return wasm_i8x16_narrow_i16x8(a, b); }
  static reg packus16(reg a, reg b) { return wasm_u8x16_narrow_i16x8(a, b); }
  static reg select_by_sign(reg m, reg a, reg b) {
    return wasm_v128_bitselect(a, b, wasm_i8x16_lt(m, wasm_i8x16_splat(0)));
  }
  // i8x16.abs leaves -128 as the byte 0x80, which read unsigned is 128.
  static reg abs8(reg s) { return wasm_i8x16_abs(s); }
  static reg add16(reg a, reg b) { return wasm_i16x8_add(a, b); }
  static reg sub16(reg a, reg b) { return wasm_i16x8_sub(a, b); }
  static reg mullo16(reg a, reg b) { return wasm_i16x8_mul(a, b); }
  // floor(a * b / 2^16) for lanes a below 2^8 (the kernel's magnitudes):
  // floor((a * (b >> 8) + floor(a * (b & 255) / 2^8)) / 2^8), where neither
  // product leaves 16 bits; shifts by a constant stay one instruction.
  static reg mulhi_u16(reg a, reg b) {
    const reg low = wasm_u16x8_shr(
        wasm_i16x8_mul(a, wasm_v128_and(b, wasm_i16x8_splat(0xff))), 8);
    return wasm_u16x8_shr(
        wasm_i16x8_add(wasm_i16x8_mul(a, wasm_u16x8_shr(b, 8)), low), 8);
  }
};

using Shape = KernelParams::Shape;
using Window = KernelParams::Window;

// How floor(a * part) is formed: the top half of a * part_top, made of two
// products; or the short multiplier's one product, with its offset or, where
// the offset is 0, without.
enum class PartForm { top_half, short_with_offset, short_alone };

// The scaled sample from the factor's split (filter_kernel.h), in signed
// 16-bit lanes, so that no byte mask is needed: trunc(|factor| * cur) is
// cur * whole plus floor(|cur| * part) with the sign of cur, and a negative
// factor subtracts the second from the first (whose multiplier carries the
// factor's sign). All of it is modulo 2^16, then saturated to a byte as the
// kernel does; the window is the kernel's. PART: floor(a * part) is not 0
// for every a; WHOLE: the whole part is not 0 modulo 2^16; FORM: how
// floor(a * part) is formed; SMALL_WHOLE: with a part, the whole part
// modulo 2^16 is below 2^8.
template <bool PART, bool WHOLE, bool NEGATIVE, PartForm FORM, Window WINDOW,
          bool SMALL_WHOLE>
struct SplitLanes {
  using reg = v128_t;
  Lanes<Simd128, Shape::unit, WINDOW> window;
  reg bias = wasm_i8x16_splat(static_cast<char>(0x80));
  reg whole;
  reg whole_magnitude;
  reg part_top;
  reg part_short;
  reg part_offset;

  explicit SplitLanes(const KernelParams& k)
      : window(k),
        whole(wasm_i16x8_splat(
            static_cast<std::int16_t>(k.negative_factor ? -k.whole : k.whole))),
        whole_magnitude(wasm_i16x8_splat(static_cast<std::int16_t>(k.whole))),
        part_top(wasm_i16x8_splat(static_cast<std::int16_t>(k.part_top))),
        part_short(wasm_i16x8_splat(static_cast<std::int16_t>(k.part_short))),
        part_offset(
            wasm_i16x8_splat(static_cast<std::int16_t>(k.part_offset))) {}

  // floor(a * part) for the magnitudes a of 0..128.
  reg part(reg a) const {
    if constexpr (FORM == PartForm::short_with_offset) {
      return wasm_u16x8_shr(
          wasm_i16x8_add(wasm_i16x8_mul(a, part_short), part_offset), 9);
    } else if constexpr (FORM == PartForm::short_alone) {
      return wasm_u16x8_shr(wasm_i16x8_mul(a, part_short), 9);
    }
    return Simd128::mulhi_u16(a, part_top);
  }

  // trunc(factor * cur) modulo 2^16 for lanes cur of -128..127.
  reg product(reg cur) const {
    const reg whole_product = wasm_i16x8_mul(cur, whole);
    if constexpr (!PART) {
      return whole_product;
    }
    // All ones where cur is negative: -part is ~part + 1.
    const reg negative = wasm_i16x8_shr(cur, 15);
    const reg signed_part = wasm_i16x8_sub(
        wasm_v128_xor(part(wasm_i16x8_abs(cur)), negative), negative);
    if constexpr (NEGATIVE) {
      return wasm_i16x8_sub(WHOLE ? whole_product : wasm_i16x8_splat(0),
                            signed_part);
    }
    return WHOLE ? wasm_i16x8_add(whole_product, signed_part) : signed_part;
  }

  // A fraction alone gives magnitudes below 128 (128 * part < 128), so
  // each is a signed byte: the magnitudes narrowed to bytes, then negated
  // ((m ^ s) - s) where the product is negative.
  reg filter_fraction(reg p, reg cur, reg n) const {
    const reg abs8 = wasm_i8x16_abs(cur);
    const reg mag8 =
        wasm_u8x16_narrow_i16x8(part(wasm_u16x8_extend_low_u8x16(abs8)),
                                part(wasm_u16x8_extend_high_u8x16(abs8)));
    // cur is 0 where the magnitude is, so either sign will do there.
    const reg negative = NEGATIVE ? wasm_i8x16_gt(cur, wasm_i8x16_splat(-1))
                                  : wasm_i8x16_lt(cur, wasm_i8x16_splat(0));
    const reg scaled = wasm_v128_xor(
        wasm_i8x16_sub(wasm_v128_xor(mag8, negative), negative), bias);
    return window.bounded(p, scaled, n);
  }

  // A whole part below 2^8 and a fraction give magnitudes a * whole +
  // floor(a * part) below 2^15, which is then the product modulo 2^16
  // without its sign: narrowed to bytes (saturated at 255), it is added to
  // 128 or taken from it, saturated, as its sign says, which saturates the
  // signed product to a byte as the kernel does.
  reg filter_magnitude(reg p, reg cur, reg n) const {
    const reg abs8 = wasm_i8x16_abs(cur);
    const reg lo = wasm_u16x8_extend_low_u8x16(abs8);
    const reg hi = wasm_u16x8_extend_high_u8x16(abs8);
    const reg mag8 = wasm_u8x16_narrow_i16x8(
        wasm_i16x8_add(wasm_i16x8_mul(lo, whole_magnitude), part(lo)),
        wasm_i16x8_add(wasm_i16x8_mul(hi, whole_magnitude), part(hi)));
    // cur is 0 where the magnitude is, so either sign will do there.
    const reg negative = NEGATIVE ? wasm_i8x16_gt(cur, wasm_i8x16_splat(-1))
                                  : wasm_i8x16_lt(cur, wasm_i8x16_splat(0));
    const reg scaled = wasm_u8x16_add_sat(
        wasm_u8x16_sub_sat(bias, wasm_v128_and(mag8, negative)),
        wasm_v128_andnot(mag8, negative));
    return window.bounded(p, scaled, n);
  }

  reg filter(reg p, reg x, reg n) const {
    const reg cur = wasm_v128_xor(x, bias);
    if constexpr (PART && !WHOLE) {
      return filter_fraction(p, cur, n);
    }
    if constexpr (PART && SMALL_WHOLE) {
      return filter_magnitude(p, cur, n);
    }
    const reg scaled = wasm_v128_xor(
        wasm_i8x16_narrow_i16x8(product(wasm_i16x8_extend_low_i8x16(cur)),
                                product(wasm_i16x8_extend_high_i8x16(cur))),
        bias);
    return window.bounded(p, scaled, n);
  }
};

template <bool PART, bool WHOLE, bool NEGATIVE, PartForm FORM, bool SMALL_WHOLE>
void filter_split_in_window(std::uint8_t* bytes, std::size_t count,
                            std::uint8_t prev_byte,
                            const KernelParams& params) {
  if (params.window == Window::byte) {
    filter_with_lanes<Simd128>(
        bytes, count, prev_byte,
        SplitLanes<PART, WHOLE, NEGATIVE, FORM, Window::byte, SMALL_WHOLE>(
            params));
  } else {
    filter_with_lanes<Simd128>(
        bytes, count, prev_byte,
        SplitLanes<PART, WHOLE, NEGATIVE, FORM, Window::wide, SMALL_WHOLE>(
            params));
  }
}

// With a part, the whole part's magnitude form where it is below 2^8.
template <bool PART, bool WHOLE, bool NEGATIVE, PartForm FORM>
void filter_split_by_whole(std::uint8_t* bytes, std::size_t count,
                           std::uint8_t prev_byte, const KernelParams& params) {
  if constexpr (PART && WHOLE) {
    if (params.whole < 256) {
      return filter_split_in_window<PART, WHOLE, NEGATIVE, FORM, true>(
          bytes, count, prev_byte, params);
    }
  }
  filter_split_in_window<PART, WHOLE, NEGATIVE, FORM, false>(bytes, count,
                                                             prev_byte, params);
}

// The part's short form where it has one.
template <bool PART, bool WHOLE, bool NEGATIVE>
void filter_split(std::uint8_t* bytes, std::size_t count,
                  std::uint8_t prev_byte, const KernelParams& params) {
  if constexpr (PART) {
    if (params.part_is_short && params.part_offset == 0) {
      return filter_split_by_whole<PART, WHOLE, NEGATIVE,
                                   PartForm::short_alone>(bytes, count,
                                                          prev_byte, params);
    }
    if (params.part_is_short) {
      return filter_split_by_whole<PART, WHOLE, NEGATIVE,
                                   PartForm::short_with_offset>(
          bytes, count, prev_byte, params);
    }
  }
  filter_split_by_whole<PART, WHOLE, NEGATIVE, PartForm::top_half>(
      bytes, count, prev_byte, params);
}

// A fraction: whether there is a whole part too, and the factor's sign,
// chosen once.
void filter_part(std::uint8_t* bytes, std::size_t count, std::uint8_t prev_byte,
                 const KernelParams& params) {
  if (params.whole == 0) {
    return params.negative_factor ? filter_split<true, false, true>(
                                        bytes, count, prev_byte, params)
                                  : filter_split<true, false, false>(
                                        bytes, count, prev_byte, params);
  }
  return params.negative_factor
             ? filter_split<true, true, true>(bytes, count, prev_byte, params)
             : filter_split<true, true, false>(bytes, count, prev_byte, params);
}

// A factor of magnitude 1 and an empty window keep the kernel's forms,
// which are shorter; every other factor goes by its split, an integer one
// (the factor's sign in its multiplier) as one 16-bit product.
void filter_vectors_simd128(std::uint8_t* bytes, std::size_t count,
                            std::uint8_t prev_byte,
                            const KernelParams& params) {
  if (params.window == Window::empty) {
    return filter_all_but_last<Simd128, Shape::unit, Window::empty>(
        bytes, count, prev_byte, params);
  }
  if (params.shape == Shape::unit) {
    return filter_in_window<Simd128, Shape::unit>(bytes, count, prev_byte,
                                                  params);
  }
  if (params.part_top == 0) {
    return filter_split<false, true, false>(bytes, count, prev_byte, params);
  }
  filter_part(bytes, count, prev_byte, params);
}

}  // namespace

extern const VectorFilter SIMD128_FILTER = filter_vectors_simd128;
#else
extern const VectorFilter SIMD128_FILTER = nullptr;
#endif
