// The block filter on the SSE2 unit, 16 bytes at a time. Built on every
// processor, it holds the unit where the compiler has SSE2: on every x86-64,
// where no processor lacks it, and on i686, where this file alone is built
// with SSE2 and block_filter.cpp asks the processor before it runs.
#include "filter_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

struct Sse2 {
  using reg = __m128i;
  using count = __m128i;
  static constexpr std::size_t WIDTH = 16;
  static reg load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void store(std::uint8_t* p, reg v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  static reg set8(char v) { return _mm_set1_epi8(v); }
  static reg set16(short v) { return _mm_set1_epi16(v); }
  static count shift_count(int n) { return _mm_cvtsi32_si128(n); }
  static reg srl16(reg a, count n) { return _mm_srl_epi16(a, n); }
  static reg sll16(reg a, count n) { return _mm_sll_epi16(a, n); }
  static reg and_(reg a, reg b) { return _mm_and_si128(a, b); }
  static reg or_(reg a, reg b) { return _mm_or_si128(a, b); }
  static reg xor_(reg a, reg b) { return _mm_xor_si128(a, b); }
  static reg sub8(reg a, reg b) { return _mm_sub_epi8(a, b); }
  static reg subs_u8(reg a, reg b) { return _mm_subs_epu8(a, b); }
  static reg adds_u8(reg a, reg b) { return _mm_adds_epu8(a, b); }
  static reg avg_u8(reg a, reg b) { return _mm_avg_epu8(a, b); }
  static reg min_u8(reg a, reg b) { return _mm_min_epu8(a, b); }
  static reg max_u8(reg a, reg b) { return _mm_max_epu8(a, b); }
  static reg cmpgt8(reg a, reg b) { return _mm_cmpgt_epi8(a, b); }
  static reg widen_lo(reg a) {
    return _mm_unpacklo_epi8(a, _mm_setzero_si128());
  }
  static reg widen_hi(reg a) {
    return _mm_unpackhi_epi8(a, _mm_setzero_si128());
  }
  static reg widen_mask_lo(reg m) { return _mm_unpacklo_epi8(m, m); }
  static reg widen_mask_hi(reg m) { return _mm_unpackhi_epi8(m, m); }
  static reg packs16(reg a, reg b) { return _mm_packs_epi16(a, b); }
  static reg packus16(reg a, reg b) { return _mm_packus_epi16(a, b); }
  // a where the top bit of m is set, else b.
  static reg select_by_sign(reg m, reg a, reg b) {
    const reg mask = _mm_cmpgt_epi8(_mm_setzero_si128(), m);
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  // |s| of signed bytes, -128 giving 128 as an unsigned byte: the smaller
  // of s and -s, read unsigned.
  static reg abs8(reg s) {
    return _mm_min_epu8(s, _mm_sub_epi8(_mm_setzero_si128(), s));
  }
  static reg add16(reg a, reg b) { return _mm_add_epi16(a, b); }
  static reg sub16(reg a, reg b) { return _mm_sub_epi16(a, b); }
  static reg mullo16(reg a, reg b) { return _mm_mullo_epi16(a, b); }
  static reg mulhi_u16(reg a, reg b) { return _mm_mulhi_epu16(a, b); }
};

void filter_vectors_sse2(std::uint8_t* bytes, std::size_t count,
                         std::uint8_t prev_byte, const KernelParams& params) {
  filter_vectors<Sse2>(bytes, count, prev_byte, params);
}

}  // namespace

extern const VectorFilter SSE2_FILTER = filter_vectors_sse2;
#else
extern const VectorFilter SSE2_FILTER = nullptr;
#endif
