// The block filter. The arithmetic per byte is written out plainly here and
// used for the last byte of each block and on processors without a vector
// unit; the vector units (SSE2, AVX2 and NEON in the program, WebAssembly
// SIMD in the page's SIMD module, each in its own source file) run the same
// arithmetic on 16 or 32 bytes at once (filter_kernel.h). Besides that, this
// file finds the numeric stops (a factor's, and a block's before any of its
// bytes is changed), works out once per setting what the vector units need
// (KernelParams), and holds the table of units, from which the unit is
// chosen. All working values are 16-bit
// signed with two's-complement wrap-around, done on purpose by keeping the
// low 16 bits, never left to signed overflow.
#include "block_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#if defined(__arm__) && !defined(__ARM_NEON)
#include <sys/auxv.h>
#endif

#include "filter_kernel.h"

namespace {

std::int16_t low16(long long value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// A factor this large, or a NaN, can give products beyond the 64-bit range.
bool may_leave_integer_range(float factor) {
  return !(std::fabs(factor) < 0x1p56f);
}

// Whether trunc(product) lies in the 64-bit signed range. Doubles near 2^63
// are 2048 apart, so the untruncated product can be compared.
bool in_integer_range(double product) {
  return product >= -0x1p63 && product < 0x1p63;
}

constexpr FloatingPointStop OVERFLOW_STOP{"Overflow."};
constexpr FloatingPointStop DOMAIN_STOP{"Domain."};

// A float times an 8-bit integer is exact in double precision, so the
// conversion, which truncates, sees the true product.
double product_of(float factor, int sample) {
  return static_cast<double>(factor) * sample;
}

// The factor times the sample, truncated toward zero and reduced to 16 bits.
// The product is in the 64-bit range: every block with a factor that could
// leave it is checked first.
std::int16_t scaled_sample(float factor, int sample) {
  return low16(static_cast<long long>(product_of(factor, sample)));
}

// Keeps the scaled sample inside [ref - limit, ref + limit], lower bound
// first, so an empty window (negative limit) always yields its upper bound;
// then saturates it to a byte.
std::uint8_t bounded_byte(int scaled, int ref, int limit) {
  const int lo = low16(ref - limit);
  const int hi = low16(ref + limit);
  int t = scaled > lo ? scaled : lo;
  if (t >= hi) {
    t = hi;
  }
  t = t < -128 ? -128 : (t > 127 ? 127 : t);
  return static_cast<std::uint8_t>(t + SAMPLE_BIAS);
}

void filter_scalar(std::uint8_t* bytes, std::size_t count, int prev,
                   const FilterSettings& settings) {
  for (std::size_t i = 0; i < count; ++i) {
    const int cur = bytes[i] - SAMPLE_BIAS;
    // The last byte of a block is its own reference: the next block's first
    // byte is not in memory yet.
    const int ref =
        i + 1 < count ? (prev + (bytes[i + 1] - SAMPLE_BIAS)) / 2 : cur;
    bytes[i] = bounded_byte(scaled_sample(settings.volume_factor, cur), ref,
                            settings.spike_limit);
    prev = cur;
  }
}

// A block is filtered only once it is known that no product leaves the
// 64-bit range, so a stop comes before any byte is changed.
bool product_leaves_integer_range(const std::uint8_t* bytes, std::size_t count,
                                  float factor) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!in_integer_range(product_of(factor, bytes[i] - SAMPLE_BIAS))) {
      return true;
    }
  }
  return false;
}

// A 16-bit multiplier m with floor(a * m / 2^16) = floor(a * fraction) for
// every sample magnitude a of 0..128, where one exists: the smallest m that
// each a allows, then checked against every a.
std::optional<std::uint16_t> fraction_multiplier(double fraction) {
  long long m = 0;
  for (long long a = 1; a <= 128; ++a) {
    const auto floor_a = static_cast<long long>(a * fraction);
    m = std::max(m, (floor_a * 65536 + a - 1) / a);
  }
  if (m > 65535) {
    return std::nullopt;
  }
  for (long long a = 0; a <= 128; ++a) {
    if (a * m / 65536 != static_cast<long long>(a * fraction)) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint16_t>(m);
}

#if defined(__wasm_simd128__)
// The first multiplier m below 2^9 and offset c with floor((a * m + c) /
// 2^9) = floor(a * part) for every a of 0..128, if any: for each m the
// offsets that keep every a's floor form one range, the greatest of the
// lower ends to the least of the upper ones (a = 0 puts it inside 0..511,
// so a * m + c stays below 2^16).
void choose_short_part(double part, KernelParams& k) {
  long long floors[129];
  for (long long a = 0; a <= 128; ++a) {
    floors[a] = static_cast<long long>(a * part);
  }
  for (long long m = 0; m < 512; ++m) {
    long long lowest = 0;
    long long highest = 511;
    for (long long a = 1; a <= 128 && lowest <= highest; ++a) {
      lowest = std::max(lowest, floors[a] * 512 - a * m);
      highest = std::min(highest, floors[a] * 512 + 511 - a * m);
    }
    if (lowest <= highest) {
      k.part_is_short = true;
      k.part_short = static_cast<std::uint16_t>(m);
      k.part_offset = static_cast<std::uint16_t>(lowest);
      return;
    }
  }
}

// The split of |factor| into whole and part for the WebAssembly SIMD unit.
// fraction_multiplier finds a multiplier for every part below 1. The m it
// starts from, the greatest ceil(floor(b * part) * 2^16 / b), is below 2^16
// (floor(b * part) < b) and below floor(b * part) * 2^16 / b + 1 for its b,
// so a * m / 2^16 could reach floor(a * part) + 1 only were (floor(a *
// part) + 1) / a less than 2^-16 above floor(b * part) / b; but two
// distinct fractions with denominators of at most 128 are at least 2^-14
// apart.
void choose_split(float magnitude, KernelParams& k) {
  const double whole = std::trunc(static_cast<double>(magnitude));
  k.whole = static_cast<std::uint16_t>(std::fmod(whole, 65536.0));
  k.part_top = fraction_multiplier(magnitude - whole).value();
  choose_short_part(magnitude - whole, k);
}
#endif

KernelParams::Window window_for(std::int16_t limit) {
  if (limit >= 0 && limit <= 255) {
    return KernelParams::Window::byte;
  }
  if (limit >= -255 && limit < 0) {
    return KernelParams::Window::empty;
  }
  return KernelParams::Window::wide;
}

// The form of the scaled sample for |factor| = mantissa * 2^exponent, and
// its shift. The exponent runs from -172 (the least denormal) to 104 (the
// greatest finite factor), but from 16 places on a shift leaves nothing of a
// 16-bit lane, which is then the exact result: the small shape's top half is
// below 2^15, and the large shape's product is a multiple of 2^16. So the
// counts are held to 31 and 16, which every unit's shift reads as they are:
// the x86 units empty a lane for any count above 15, and NEON reads a lane's
// count from its low byte, signed, where a count past 127 would read as
// another count. WebAssembly's shifts take their count modulo 16, so that
// 16 would shift nothing there; its unit never takes these shapes, but
// scales by the factor's split (choose_split), whose shifts are constants
// below 16.
void choose_shape(float magnitude, int exponent, KernelParams& k) {
  const std::optional<std::uint16_t> multiplier =
      magnitude < 1 ? fraction_multiplier(magnitude) : std::nullopt;
  if (multiplier) {
    k.shape = KernelParams::Shape::fraction;
    k.multiplier = *multiplier;
  } else if (magnitude == 1) {
    k.shape = KernelParams::Shape::unit;
  } else if (exponent <= -16) {
    k.shape = KernelParams::Shape::small;
    k.shift = exponent < -47 ? 31 : -exponent - 16;
  } else if (exponent < 0) {
    k.shape = KernelParams::Shape::medium;
    k.shift = -exponent;
  } else {
    k.shape = KernelParams::Shape::large;
    k.shift = exponent > 16 ? 16 : exponent;
  }
}

KernelParams kernel_params(const FilterSettings& settings) {
  KernelParams k;
  const float magnitude = std::fabs(settings.volume_factor);
  int exponent = 0;
  const float fraction = std::frexp(magnitude, &exponent);
  const auto mantissa = static_cast<std::uint32_t>(fraction * 0x1p24f);
  exponent -= 24;
  k.mantissa_low = static_cast<std::uint16_t>(mantissa & 0xffff);
  k.mantissa_high = static_cast<std::uint16_t>(mantissa >> 16);
  k.negative_factor = std::signbit(settings.volume_factor);
  choose_shape(magnitude, exponent, k);
#if defined(__wasm_simd128__)
  choose_split(magnitude, k);
#endif
  k.spike_limit = settings.spike_limit;
  k.window = window_for(settings.spike_limit);
  return k;
}

// The run filters every block with the same settings, so what the kernel
// needs, the multiplier searches included, is worked out once for them; a
// new limit with the same factor (the page tries many) keeps the factor's.
// The factor is compared by its bytes, not with ==, which takes 0 and -0 for
// one factor: their signs differ, and the sign is one of the kernel's
// settings, so that what is kept is always what kernel_params makes of the
// factor at hand.
const KernelParams& kernel_params_for(const FilterSettings& settings) {
  thread_local std::optional<FilterSettings> cached;
  thread_local KernelParams params;
  if (!cached || std::memcmp(&cached->volume_factor, &settings.volume_factor,
                             sizeof(float)) != 0) {
    params = kernel_params(settings);
    cached = settings;
  } else if (cached->spike_limit != settings.spike_limit) {
    params.spike_limit = settings.spike_limit;
    params.window = window_for(settings.spike_limit);
    cached = settings;
  }
  return params;
}

// Whether the processor runs a unit's instructions, asked only where the
// build has the unit. Where the compiler may use them in every file (SSE2
// on x86-64, NEON on 64-bit ARM, or a build for a newer baseline), every
// processor the build runs on has them; where the unit's file alone is
// built with them (AVX2, and SSE2 on i686 and NEON on ARM with hardware
// floating point, whose baselines promise neither), the processor is asked.
bool always() { return true; }

bool processor_has_sse2() {
#if defined(__i386__) && !defined(__SSE2__)
  return __builtin_cpu_supports("sse2");
#else
  return true;
#endif
}

bool processor_has_avx2() {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__AVX2__)
  return __builtin_cpu_supports("avx2");
#else
  return true;
#endif
}

bool processor_has_neon() {
#if defined(__arm__) && !defined(__ARM_NEON)
  return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#else
  return true;
#endif
}

}  // namespace

// Defined by each unit's own source file: its entry point, or null where
// this build lacks the unit.
extern const VectorFilter SSE2_FILTER;
extern const VectorFilter AVX2_FILTER;
extern const VectorFilter NEON_FILTER;
extern const VectorFilter SIMD128_FILTER;

namespace {

// A unit as the filter knows it. `filter` is null for the scalar unit,
// which every build has; a vector unit's points at its entry point.
struct UnitRow {
  VectorUnit unit;
  const char* name;  // as the tests, the benchmarks and the page report it
  const VectorFilter* filter;
  bool (*processor_has)();
  int preference;  // the available unit with the least is filter_block's
};

// Every unit, one row each, in the order of VectorUnit. The widest is
// preferred: AVX2, then the 16-byte units (no build has two of them), and
// scalar where there is no other.
constexpr UnitRow VECTOR_UNITS[] = {
    {VectorUnit::scalar, "scalar", nullptr, always, 4},
    {VectorUnit::sse2, "sse2", &SSE2_FILTER, processor_has_sse2, 1},
    {VectorUnit::avx2, "avx2", &AVX2_FILTER, processor_has_avx2, 0},
    {VectorUnit::neon, "neon", &NEON_FILTER, processor_has_neon, 2},
    // The page loads its SIMD module only where the browser runs it.
    {VectorUnit::simd128, "simd128", &SIMD128_FILTER, always, 3},
};

constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < std::size(VECTOR_UNITS); ++i) {
    if (VECTOR_UNITS[i].unit != static_cast<VectorUnit>(i)) {
      return false;
    }
  }
  return true;
}
static_assert(rows_in_enum_order(),
              "VECTOR_UNITS holds one row for each VectorUnit, in its order");

constexpr auto TABLE_UNITS = [] {
  std::array<VectorUnit, std::size(VECTOR_UNITS)> units{};
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = VECTOR_UNITS[i].unit;
  }
  return units;
}();

// The unit's row; none for a value beyond the table.
const UnitRow* row_of(VectorUnit unit) {
  const auto index = static_cast<std::size_t>(unit);
  return index < std::size(VECTOR_UNITS) ? &VECTOR_UNITS[index] : nullptr;
}

bool built(const UnitRow& row) {
  return row.filter == nullptr || *row.filter != nullptr;
}

bool available(const UnitRow& row) { return built(row) && row.processor_has(); }

// The entry point of a vector unit that this build has; none for the
// scalar unit or a unit the build lacks.
VectorFilter vector_filter(VectorUnit unit) {
  const UnitRow* row = row_of(unit);
  return row != nullptr && row->filter != nullptr ? *row->filter : nullptr;
}

}  // namespace

constinit const std::span<const VectorUnit> ALL_VECTOR_UNITS{TABLE_UNITS};

bool vector_unit_built(VectorUnit unit) {
  const UnitRow* row = row_of(unit);
  return row != nullptr && built(*row);
}

bool vector_unit_available(VectorUnit unit) {
  const UnitRow* row = row_of(unit);
  return row != nullptr && available(*row);
}

const char* vector_unit_name(VectorUnit unit) {
  const UnitRow* row = row_of(unit);
  return row != nullptr ? row->name : "?";
}

// Asked for once, when the program starts filtering.
VectorUnit best_vector_unit() {
  static const VectorUnit unit = [] {
    const UnitRow* best = row_of(VectorUnit::scalar);
    for (const UnitRow& row : VECTOR_UNITS) {
      if (available(row) && row.preference < best->preference) {
        best = &row;
      }
    }
    return best->unit;
  }();
  return unit;
}

std::optional<FloatingPointStop> filter_bytes_with(
    VectorUnit unit, std::uint8_t* bytes, std::size_t count,
    const FilterSettings& settings, FilterState& state) {
  if (count == 0) {
    return std::nullopt;
  }
  if (may_leave_integer_range(settings.volume_factor) &&
      product_leaves_integer_range(bytes, count, settings.volume_factor)) {
    return DOMAIN_STOP;
  }
  const std::uint8_t last = bytes[count - 1];
  const VectorFilter filter_vectors = vector_filter(unit);
  if (filter_vectors == nullptr) {
    filter_scalar(bytes, count, state.prev, settings);
  } else {
    const auto prev_byte = static_cast<std::uint8_t>(state.prev + SAMPLE_BIAS);
    filter_vectors(bytes, count, prev_byte, kernel_params_for(settings));
    filter_scalar(bytes + count - 1, 1, 0, settings);
  }
  state.prev = static_cast<std::int16_t>(last - SAMPLE_BIAS);
  return std::nullopt;
}

std::optional<FloatingPointStop> filter_block_with(
    VectorUnit unit, SampleBlock& block, const FilterSettings& settings,
    FilterState& state) {
  return filter_bytes_with(unit, block.bytes.data(), block.count, settings,
                           state);
}

std::optional<FloatingPointStop> filter_block(SampleBlock& block,
                                              const FilterSettings& settings,
                                              FilterState& state) {
  return filter_block_with(best_vector_unit(), block, settings, state);
}

std::optional<FloatingPointStop> filter_bytes(std::uint8_t* bytes,
                                              std::size_t count,
                                              const FilterSettings& settings,
                                              FilterState& state) {
  return filter_bytes_with(best_vector_unit(), bytes, count, settings, state);
}

std::optional<FloatingPointStop> factor_stop(float factor) {
  if (std::isinf(factor)) {
    return OVERFLOW_STOP;
  }
  return std::nullopt;
}
