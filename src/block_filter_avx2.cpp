// The block filter on the AVX2 unit, 32 bytes at a time. Built on every
// processor, it holds the unit where the compiler has AVX2: on x86-64, where
// this file alone is built with AVX2 and called only once the processor is
// known to have it.
#include "filter_kernel.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

struct Avx2 {
  using reg = __m256i;
  using count = __m128i;
  static constexpr std::size_t WIDTH = 32;
  static reg load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void store(std::uint8_t* p, reg v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static reg set8(char v) { return _mm256_set1_epi8(v); }
  static reg set16(short v) { return _mm256_set1_epi16(v); }
  static count shift_count(int n) { return _mm_cvtsi32_si128(n); }
  static reg and_(reg a, reg b) { return _mm256_and_si256(a, b); }
  static reg or_(reg a, reg b) { return _mm256_or_si256(a, b); }
  static reg xor_(reg a, reg b) { return _mm256_xor_si256(a, b); }
  static reg sub8(reg a, reg b) { return _mm256_sub_epi8(a, b); }
  static reg subs_u8(reg a, reg b) { return _mm256_subs_epu8(a, b); }
  static reg adds_u8(reg a, reg b) { return _mm256_adds_epu8(a, b); }
  static reg avg_u8(reg a, reg b) { return _mm256_avg_epu8(a, b); }
  static reg min_u8(reg a, reg b) { return _mm256_min_epu8(a, b); }
  static reg max_u8(reg a, reg b) { return _mm256_max_epu8(a, b); }
  static reg cmpgt8(reg a, reg b) { return _mm256_cmpgt_epi8(a, b); }
  // Widening and packing work within each 128-bit half; a pack of the two
  // widened halves puts every byte back where it was.
  static reg widen_lo(reg a) {
    return _mm256_unpacklo_epi8(a, _mm256_setzero_si256());
  }
  static reg widen_hi(reg a) {
    return _mm256_unpackhi_epi8(a, _mm256_setzero_si256());
  }
  static reg widen_mask_lo(reg m) { return _mm256_unpacklo_epi8(m, m); }
  static reg widen_mask_hi(reg m) { return _mm256_unpackhi_epi8(m, m); }
  static reg packs16(reg a, reg b) { return _mm256_packs_epi16(a, b); }
  static reg packus16(reg a, reg b) { return _mm256_packus_epi16(a, b); }
  // a where the top bit of m is set, else b.
  static reg select_by_sign(reg m, reg a, reg b) {
    return _mm256_blendv_epi8(b, a, m);
  }
  // |s| of signed bytes, -128 giving 128 as an unsigned byte.
  static reg abs8(reg s) { return _mm256_abs_epi8(s); }
  static reg add16(reg a, reg b) { return _mm256_add_epi16(a, b); }
  static reg sub16(reg a, reg b) { return _mm256_sub_epi16(a, b); }
  static reg mullo16(reg a, reg b) { return _mm256_mullo_epi16(a, b); }
  static reg mulhi_u16(reg a, reg b) { return _mm256_mulhi_epu16(a, b); }
  static reg srl16(reg a, count n) { return _mm256_srl_epi16(a, n); }
  static reg sll16(reg a, count n) { return _mm256_sll_epi16(a, n); }
};

void filter_vectors_avx2(std::uint8_t* bytes, std::size_t count,
                         std::uint8_t prev_byte, const KernelParams& params) {
  filter_vectors<Avx2>(bytes, count, prev_byte, params);
}

}  // namespace

extern const VectorFilter AVX2_FILTER = filter_vectors_avx2;
#else
extern const VectorFilter AVX2_FILTER = nullptr;
#endif
