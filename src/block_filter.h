// The sample filter: scales 8-bit samples by the volume factor and keeps each
// one inside a window around its neighbours' average, one block at a time, in
// place. Also holds what its two callers, the run driver (plim.cpp) and the
// page (web/plim_web.cpp), share with it: the block, the settings, the state
// carried between blocks and the numeric stops with their words; and the
// choice of vector unit, which the tests and benchmarks make for themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

/// Bytes moved through the filter per read and per write.
inline constexpr std::size_t BLOCK_SIZE = 20000;

/// The byte value of a zero sample: byte b stands for the sample b - 128.
inline constexpr int SAMPLE_BIAS = 128;

/// One block of samples; only the first `count` bytes are valid.
struct SampleBlock {
  std::array<std::uint8_t, BLOCK_SIZE> bytes{};
  std::size_t count = 0;
};

/// The answers that steer the filter, fixed for the whole run.
struct FilterSettings {
  float volume_factor = 1.0f;
  std::int16_t spike_limit = 0;
};

/// What one block hands to the next: the last unfiltered sample it passed,
/// which is the left neighbour of the next block's first sample. 0 at the
/// start of a run, as if the file were preceded by a byte 128.
struct FilterState {
  std::int16_t prev = 0;
};

/// A numeric overflow that stops a run, by the words that tell it after
/// FLOATING_POINT_ERROR: "Overflow." (a factor beyond single precision) or
/// "Domain." (a scaled sample beyond the 64-bit integer range).
struct FloatingPointStop {
  const char* cause;
};
inline constexpr const char* FLOATING_POINT_ERROR = "Floating point error: ";

/// The stop of a factor as it was read: an infinite one (an answer beyond
/// single precision, or "inf") is an overflow.
std::optional<FloatingPointStop> factor_stop(float factor);

/// Filters the first block.count bytes of the block in place and advances the
/// state. A block of 0 bytes changes nothing. When a scaled sample falls
/// outside the 64-bit integer range it returns the stop instead, with not a
/// byte of the block nor the state changed.
[[nodiscard]] std::optional<FloatingPointStop> filter_block(
    SampleBlock& block, const FilterSettings& settings, FilterState& state);

/// filter_block on `count` bytes (at most BLOCK_SIZE) in place wherever they
/// lie, for a caller that holds a whole stream in memory (the page) and
/// filters it block by block without copying each block out and back.
[[nodiscard]] std::optional<FloatingPointStop> filter_bytes(
    std::uint8_t* bytes, std::size_t count, const FilterSettings& settings,
    FilterState& state);

/// The ways filter_block can run: the scalar unit (any processor), 16 or
/// 32 bytes at a time with the x86-64 vector units, 16 with 64-bit ARM's, or
/// 16 with WebAssembly SIMD (the page). All give the same bytes.
/// Each has its row in the table of units, VECTOR_UNITS in block_filter.cpp.
enum class VectorUnit { scalar, sse2, avx2, neon, simd128 };

/// Every unit, in the order above, whether or not this build has it.
extern const std::span<const VectorUnit> ALL_VECTOR_UNITS;

/// The unit's name, as the tests and benchmarks report it.
const char* vector_unit_name(VectorUnit unit);

/// Whether this build carries `unit`'s code, which this processor may still
/// lack.
bool vector_unit_built(VectorUnit unit);

/// Whether this build and this processor can run `unit`.
bool vector_unit_available(VectorUnit unit);

/// The unit filter_block uses: the widest one available.
VectorUnit best_vector_unit();

/// filter_block on a chosen unit, so that each one can be checked and timed.
/// The unit must be available.
[[nodiscard]] std::optional<FloatingPointStop> filter_block_with(
    VectorUnit unit, SampleBlock& block, const FilterSettings& settings,
    FilterState& state);

/// filter_bytes on a chosen unit, so that the page's way of filtering, in
/// place in a stream held in memory, can be timed on each. The unit must be
/// available.
[[nodiscard]] std::optional<FloatingPointStop> filter_bytes_with(
    VectorUnit unit, std::uint8_t* bytes, std::size_t count,
    const FilterSettings& settings, FilterState& state);
