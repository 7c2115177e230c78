// The block filter on the NEON unit of ARM, 16 bytes at a time. Built on
// every processor, it holds the unit where the compiler has NEON: on every
// 64-bit ARM, which all have it, and on 32-bit ARM with hardware floating
// point, where this file alone is built with NEON and block_filter.cpp runs
// it only where the kernel reports NEON. Each operation is the direct NEON
// form of its SSE2 namesake, in the forms that 32-bit and 64-bit ARM both
// have: a compiler for 64-bit ARM makes the same instructions of them as of
// the forms that only it has (the high-half widenings and narrowings, one
// unzip).
#include "filter_kernel.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

namespace {

struct Neon {
  using reg = uint8x16_t;
  // NEON shifts by a signed count per lane: negative counts shift right.
  struct count {
    int16x8_t left;
    int16x8_t right;
  };
  static constexpr std::size_t WIDTH = 16;
  static uint16x8_t u16(reg a) { return vreinterpretq_u16_u8(a); }
  static reg u8(uint16x8_t a) { return vreinterpretq_u8_u16(a); }
  static reg u8(int16x8_t a) { return vreinterpretq_u8_s16(a); }
  static int16x8_t s16(reg a) { return vreinterpretq_s16_u8(a); }

  static reg load(const std::uint8_t* p) { return vld1q_u8(p); }
  static void store(std::uint8_t* p, reg v) { vst1q_u8(p, v); }
  static reg set8(char v) { return vdupq_n_u8(static_cast<std::uint8_t>(v)); }
  static reg set16(short v) { return u8(vdupq_n_s16(v)); }
  static count shift_count(int n) {
    return {vdupq_n_s16(static_cast<std::int16_t>(n)),
            vdupq_n_s16(static_cast<std::int16_t>(-n))};
  }
  static reg and_(reg a, reg b) { return vandq_u8(a, b); }
  static reg or_(reg a, reg b) { return vorrq_u8(a, b); }
  static reg xor_(reg a, reg b) { return veorq_u8(a, b); }
  static reg sub8(reg a, reg b) { return vsubq_u8(a, b); }
  static reg subs_u8(reg a, reg b) { return vqsubq_u8(a, b); }
  static reg adds_u8(reg a, reg b) { return vqaddq_u8(a, b); }
  static reg avg_u8(reg a, reg b) { return vrhaddq_u8(a, b); }
  static reg min_u8(reg a, reg b) { return vminq_u8(a, b); }
  static reg max_u8(reg a, reg b) { return vmaxq_u8(a, b); }
  static reg cmpgt8(reg a, reg b) {
    return vcgtq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b));
  }
  static reg widen_lo(reg a) { return u8(vmovl_u8(vget_low_u8(a))); }
  static reg widen_hi(reg a) { return u8(vmovl_u8(vget_high_u8(a))); }
  static reg widen_mask_lo(reg m) {
    return u8(vmovl_s8(vget_low_s8(vreinterpretq_s8_u8(m))));
  }
  static reg widen_mask_hi(reg m) {
    return u8(vmovl_s8(vget_high_s8(vreinterpretq_s8_u8(m))));
  }
  static reg packs16(reg a, reg b) {
    return vreinterpretq_u8_s8(
        vcombine_s8(vqmovn_s16(s16(a)), vqmovn_s16(s16(b))));
  }
  static reg packus16(reg a, reg b) {
    return vcombine_u8(vqmovun_s16(s16(a)), vqmovun_s16(s16(b)));
  }
  static reg select_by_sign(reg m, reg a, reg b) {
    return vbslq_u8(vcltq_s8(vreinterpretq_s8_u8(m), vdupq_n_s8(0)), a, b);
  }
  static reg abs8(reg s) {
    return vreinterpretq_u8_s8(vabsq_s8(vreinterpretq_s8_u8(s)));
  }
  static reg add16(reg a, reg b) { return u8(vaddq_u16(u16(a), u16(b))); }
  static reg sub16(reg a, reg b) { return u8(vsubq_u16(u16(a), u16(b))); }
  static reg mullo16(reg a, reg b) { return u8(vmulq_u16(u16(a), u16(b))); }
  // The high halves of the two widening products, gathered by an unzip of
  // their odd 16-bit lanes: three instructions.
  static reg mulhi_u16(reg a, reg b) {
    const uint32x4_t lo = vmull_u16(vget_low_u16(u16(a)), vget_low_u16(u16(b)));
    const uint32x4_t hi =
        vmull_u16(vget_high_u16(u16(a)), vget_high_u16(u16(b)));
    return u8(
        vuzpq_u16(vreinterpretq_u16_u32(lo), vreinterpretq_u16_u32(hi)).val[1]);
  }
  static reg srl16(reg a, count n) { return u8(vshlq_u16(u16(a), n.right)); }
  static reg sll16(reg a, count n) { return u8(vshlq_u16(u16(a), n.left)); }
};

void filter_vectors_neon(std::uint8_t* bytes, std::size_t count,
                         std::uint8_t prev_byte, const KernelParams& params) {
  filter_vectors<Neon>(bytes, count, prev_byte, params);
}

}  // namespace

extern const VectorFilter NEON_FILTER = filter_vectors_neon;
#else
extern const VectorFilter NEON_FILTER = nullptr;
#endif
