// Tests of the block filter on every vector unit this build and processor
// have (built by emcmake, the page's WebAssembly SIMD unit): worked examples,
// the state carried between blocks, the numeric stops of a factor and of a
// block, and comparisons with the plain reference model, block after block
// and over every triple of neighbouring bytes.
#include "block_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference_filter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

SampleBlock make_block(const Bytes& bytes) {
  SampleBlock block;
  std::copy(bytes.begin(), bytes.end(), block.bytes.begin());
  block.count = bytes.size();
  return block;
}

Bytes contents(const SampleBlock& block) {
  return Bytes(block.bytes.begin(), block.bytes.begin() + block.count);
}

// Filters `bytes` as one block starting from `state`; returns the result.
Bytes filtered(VectorUnit unit, const Bytes& bytes, float factor, int limit,
               FilterState& state) {
  SampleBlock block = make_block(bytes);
  EXPECT_FALSE(filter_block_with(
      unit, block, {factor, static_cast<std::int16_t>(limit)}, state))
      << "no stop expected";
  return contents(block);
}

Bytes filtered(VectorUnit unit, const Bytes& bytes, float factor, int limit) {
  FilterState state;
  return filtered(unit, bytes, factor, limit, state);
}

// The units this build and this processor have; a test over the units runs
// on each of them.
std::vector<VectorUnit> units_here() {
  std::vector<VectorUnit> units;
  for (VectorUnit unit : ALL_VECTOR_UNITS) {
    if (vector_unit_available(unit)) units.push_back(unit);
  }
  return units;
}

// A factor with the bytes drawn for it: those whose product with the factor
// stays inside the 64-bit range.
struct Setting {
  float factor;
  int lowest, highest;
};

// Filters random blocks of the given lengths one after another on `unit`,
// the state carried from each to the next, and compares every block and the
// carried state with the reference.
void expect_blocks_match_reference(VectorUnit unit, const Setting& s, int limit,
                                   const std::vector<std::size_t>& lengths,
                                   std::mt19937& random) {
  SCOPED_TRACE(testing::Message()
               << "factor " << s.factor << " limit " << limit);
  std::uniform_int_distribution<int> byte(s.lowest, s.highest);
  FilterState state;
  int reference_prev = 0;
  for (std::size_t length : lengths) {
    Bytes in(length);
    for (auto& b : in) b = static_cast<std::uint8_t>(byte(random));
    const ReferenceResult want =
        reference_block(in, s.factor, limit, reference_prev);
    ASSERT_FALSE(want.domain_error);
    ASSERT_EQ(want.bytes, filtered(unit, in, s.factor, limit, state))
        << "block of " << length << " bytes";
    ASSERT_EQ(want.prev, state.prev);
    reference_prev = want.prev;
  }
}

// Every test below runs on each unit this build and processor have.
class FilterBlock : public testing::TestWithParam<VectorUnit> {
 protected:
  VectorUnit unit() const { return GetParam(); }
};

struct Example {
  const char* what;
  Bytes in;
  float factor;
  int limit;
  Bytes out;
};

TEST_P(FilterBlock, WorkedExamples) {
  const Example examples[] = {
      {"a lone +10 is removed; first reference (0 + 10) / 2 = 5",
       {128, 138, 128},
       1.0f,
       0,
       {133, 128, 128}},
      {"(-2 + -1) / 2 truncates toward zero to -1",
       {126, 200, 127},
       1.0f,
       0,
       {164, 127, 127}},
      {"limit 0 gives the references whatever the factor",
       {200, 100, 50},
       2.0f,
       0,
       {114, 125, 50}},
      {"limit 10 bounds the doubled samples",
       {200, 100, 50},
       2.0f,
       10,
       {124, 115, 40}},
      {"an empty window (negative limit) always yields its upper bound",
       {100, 120, 140},
       1.0f,
       -3,
       {121, 117, 137}},
      {"0.7f * 100 is 69.99999..., truncated to 69", {228}, 0.7f, 255, {197}},
      {"300 * 127 wraps to a large negative value, bounded to -128",
       {255},
       300.0f,
       255,
       {0}},
      {"a block of one byte is its own reference", {7}, 1.0f, 0, {7}},
      {"limit 255 with factor 1 passes every byte",
       {0, 255, 1, 254, 128, 127},
       1.0f,
       255,
       {0, 255, 1, 254, 128, 127}},
      {"a negative factor mirrors the samples; -1 * -128 saturates to 127",
       {0, 129, 255},
       -1.0f,
       255,
       {255, 127, 1}},
      {"limit -32768: both bounds wrap to ref - 32768, below the byte range",
       {128, 130},
       1.0f,
       -32768,
       {0, 0}},
      {"limit 32767 with a positive ref: ref + limit wraps negative",
       {128, 140, 140},
       1.0f,
       32767,
       {0, 0, 0}},
  };
  for (const Example& e : examples) {
    EXPECT_EQ(e.out, filtered(unit(), e.in, e.factor, e.limit)) << e.what;
  }
}

TEST_P(FilterBlock, CarriesThePreviousSampleAcrossBlocks) {
  FilterState state;
  EXPECT_EQ((Bytes{138, 148}), filtered(unit(), {128, 148}, 1.0f, 0, state))
      << "the last byte of the first block is its own reference";
  EXPECT_EQ(20, state.prev);
  EXPECT_EQ((Bytes{138, 128}), filtered(unit(), {128, 128}, 1.0f, 0, state))
      << "(20 + 0) / 2: the first byte sees the last unfiltered byte before it";
  EXPECT_EQ(0, state.prev);
}

TEST_P(FilterBlock, EmptyBlockChangesNothing) {
  SampleBlock block = make_block({1, 2, 3});
  block.count = 0;
  FilterState state{37};
  EXPECT_FALSE(filter_block_with(unit(), block, {0x1p60f, 0}, state));
  EXPECT_EQ(37, state.prev);
  EXPECT_EQ(1, block.bytes[0]);
  EXPECT_EQ(2, block.bytes[1]);
  EXPECT_EQ(3, block.bytes[2]);
}

// Block after block with the state carried between them: first lengths
// around the vector widths and whole blocks, then random lengths, for
// factors on both sides of every change of the kernel's form and limits on
// both sides of every change of its bounds.
TEST_P(FilterBlock, MatchesTheReferenceBlockAfterBlock) {
  const Setting factors[] = {
      {0.0f, 0, 255},
      {0.7f, 0, 255},
      {-0.7f, 0, 255},
      {1.0f, 0, 255},
      {-1.0f, 0, 255},
      {2.0f, 0, 255},
      {-0.3f, 0, 255},
      {1.0f / 3, 0, 255},
      {1e-40f, 0, 255},
      {1e-3f, 0, 255},
      {0x1.fffffep7f, 0, 255},  // just below 2^8: the last product top half
      {-0x1.fffffep7f, 0, 255},
      {256.0f, 0, 255},  // 2^8: the first shifted product
      {-256.0f, 0, 255},
      {255.9f, 0, 255},
      {300.0f, 0, 255},
      {-300.0f, 0, 255},
      {65536.5f, 0, 255},
      {0x1.000004p17f, 0, 255},  // 2^17 and up: shifts of 6 down to 1
      {-0x1.8p18f, 0, 255},
      {0x1.4p19f, 0, 255},
      {-0x1.000002p20f, 0, 255},
      {0x1.fp21f, 0, 255},
      {-0x1.fffffep22f, 0, 255},  // just below 2^23: a shift of 1
      {0x1p23f, 0, 255},          // 2^23: the first product low half
      {-0x1p23f, 0, 255},
      {0x1p30f, 0, 255},
      {0x1p55f, 0, 255},
      {0x1p60f, 120, 135},
      {-0x1p60f, 121, 136},
      // A whole part and a fraction, each of both signs, below and above 2^8
      // and 2^16.
      {1.7f, 0, 255},
      {-1.7f, 0, 255},
      {1000.25f, 0, 255},
      {-70000.75f, 0, 255},
      // More fractions, alone and beside whole parts up to 2^13.
      {0x1.98a944p-1f, 0, 255},
      {-0x1.ed8afcp+0f, 0, 255},
      {0x1.fc6d9p+9f, 0, 255},
      {-0x1.2a5db2p+12f, 0, 255},
      // A fraction beside whole parts on both sides of 2^8, and of 2^16 + 2^8
      // (the whole part modulo 2^16 below 2^8 or not), with and without a
      // short multiplier, each of both signs.
      {-255.9f, 0, 255},
      {255.7f, 0, 255},
      {256.3f, 0, 255},
      {-256.7f, 0, 255},
      {65537.5f, 0, 255},
      {-65791.75f, 0, 255},
      {65792.25f, 0, 255},
      // Fractions alone on both sides of a multiplier below 2^9 with an
      // offset: 0.1 has one, 0.9 none.
      {0.1f, 0, 255},
      {-0.1f, 0, 255},
      {0.9f, 0, 255},
      {-0.9f, 0, 255},
  };
  // -1 to -255: an empty window in byte arithmetic; -256 the first below.
  const int limits[] = {0,  1,    10,   127,  128,  255,   256,   -1,
                        -3, -128, -255, -256, 1000, 32767, -32768};
  const std::vector<std::size_t> edges = {
      0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 20000, 1, 0, 33, 20000};
  std::mt19937 random(2026);
  std::uniform_int_distribution<std::size_t> length(0, 600);
  for (const Setting& s : factors) {
    for (int limit : limits) {
      std::vector<std::size_t> lengths = edges;
      for (int k = 0; k < 12; ++k) lengths.push_back(length(random));
      expect_blocks_match_reference(unit(), s, limit, lengths, random);
    }
  }
}

// A product beyond the 64-bit range stops the filter, which tells its
// caller so before it changes a byte of the block or the state.
TEST_P(FilterBlock, ProductBeyondTheIntegerRangeStopsBeforeAnyByteChanges) {
  Bytes long_block(40, 128);
  long_block.back() = 200;  // only the last of many bytes leaves the range
  const struct {
    float factor;
    Bytes in;
  } cases[] = {
      {0x1p60f, {128, 128, 136}},  // 2^60 * 8 is 2^63, one past the top
      {-0x1p56f, {0}},             // -2^56 * -128 is 2^63, one past the top
      {NAN, {128}},
      {0x1p60f, long_block},
  };
  for (const auto& c : cases) {
    SampleBlock block = make_block(c.in);
    FilterState state{5};
    const std::optional<FloatingPointStop> stop =
        filter_block_with(unit(), block, {c.factor, 255}, state);
    ASSERT_TRUE(stop) << "factor " << c.factor;
    EXPECT_STREQ("Domain.", stop->cause);
    EXPECT_EQ(c.in, contents(block)) << "factor " << c.factor;
    EXPECT_EQ(5, state.prev);
  }
}

TEST(FactorStop, AnInfiniteFactorIsAnOverflow) {
  for (const float factor : {INFINITY, -INFINITY}) {
    const std::optional<FloatingPointStop> stop = factor_stop(factor);
    ASSERT_TRUE(stop);
    EXPECT_STREQ("Overflow.", stop->cause);
  }
  for (const float factor : {0x1p127f, -0x1p127f, NAN, 0.0f, 1e-45f}) {
    EXPECT_FALSE(factor_stop(factor)) << factor;
  }
}

TEST_P(FilterBlock, LargeFactorsWithinTheIntegerRangeGoOn) {
  EXPECT_EQ((Bytes{128, 128}), filtered(unit(), {128, 128}, 0x1p60f, 255))
      << "a zero sample scales to zero";
  EXPECT_EQ((Bytes{128, 128}), filtered(unit(), {120, 135}, 0x1p60f, 255))
      << "2^60 * -8 is -2^63, the bottom of the range; 2^60 * 7 is in range;"
         " the low 16 bits of both are 0";
  EXPECT_EQ((Bytes{128}), filtered(unit(), {0}, 0x1p56f, 255))
      << "2^56 * -128 is -2^63, still inside the range; its low 16 bits are 0";
}

// The factors and limits every unit is checked on over all inputs.
const Setting EXHAUSTIVE_FACTORS[] = {
    {0.0f, 0, 255},  {0.7f, 0, 255},     {1.0f, 0, 255},    {-1.0f, 0, 255},
    {2.0f, 0, 255},  {255.9f, 0, 255},   {300.0f, 0, 255},  {1e-40f, 0, 255},
    {-0.7f, 0, 255}, {65536.5f, 0, 255}, {0x1p23f, 0, 255}, {0x1p60f, 120, 135},
    {1.7f, 0, 255},
};
const int EXHAUSTIVE_LIMITS[] = {0,   1,  10, 127,   128,   255,
                                 256, -1, -3, 32767, -32768};

// A sequence over `symbols` holding every run of three symbols exactly once
// (a de Bruijn sequence of order 3), closed into a line by repeating its first
// two symbols at the end.
Bytes every_triple(const Bytes& symbols) {
  const int k = static_cast<int>(symbols.size());
  Bytes sequence;
  sequence.reserve(static_cast<std::size_t>(k) * k * k + 2);
  int a[7] = {};
  const std::function<void(int, int)> build = [&](int t, int p) {
    if (t > 3) {
      if (3 % p == 0) {
        for (int j = 1; j <= p; ++j) sequence.push_back(symbols[a[j]]);
      }
      return;
    }
    a[t] = a[t - p];
    build(t + 1, p);
    for (int j = a[t - p] + 1; j < k; ++j) {
      a[t] = j;
      build(t + 1, t);
    }
  };
  build(1, 1);
  sequence.push_back(sequence[0]);
  sequence.push_back(sequence[1]);
  return sequence;
}

// Runs the unit over `in` in blocks of `block_size`, carrying the state,
// into `out`.
void filter_file(VectorUnit unit, const Bytes& in, float factor, int limit,
                 std::size_t block_size, Bytes& out) {
  out.resize(in.size());
  FilterState state;
  SampleBlock block;
  for (std::size_t start = 0; start < in.size(); start += block_size) {
    block.count = std::min(block_size, in.size() - start);
    std::memcpy(block.bytes.data(), in.data() + start, block.count);
    ASSERT_FALSE(filter_block_with(
        unit, block, {factor, static_cast<std::int16_t>(limit)}, state));
    std::memcpy(out.data() + start, block.bytes.data(), block.count);
  }
}

// The reference for a long input, made quick by working out the reference
// arithmetic once for every (sample, window centre) pair of the setting.
void reference_file_by_table(const Bytes& in, float factor, int limit,
                             std::size_t block_size, Bytes& out) {
  std::vector<std::uint8_t> table(256 * 256);
  for (int b = 0; b < 256; ++b) {
    const std::optional<long long> product = reference_product(factor, b - 128);
    for (int r = 0; product && r < 256; ++r) {
      table[static_cast<std::size_t>(b) * 256 + r] =
          reference_bounded(*product, r - 128, limit);
    }
  }
  out.resize(in.size());
  int prev = 0;
  for (std::size_t start = 0; start < in.size(); start += block_size) {
    const std::size_t end = std::min(in.size(), start + block_size);
    for (std::size_t i = start; i < end; ++i) {
      const int cur = in[i] - 128;
      const int ref = i + 1 == end ? cur : (prev + (in[i + 1] - 128)) / 2;
      out[i] = table[static_cast<std::size_t>(in[i]) * 256 + (ref + 128)];
      prev = cur;
    }
  }
}

TEST(EveryTriple, HoldsEachRunOfThreeOnce) {
  const Bytes symbols = {1, 2, 3, 4};
  const Bytes seq = every_triple(symbols);
  ASSERT_EQ(4u * 4 * 4 + 2, seq.size());
  std::set<std::vector<int>> seen;
  for (std::size_t i = 0; i + 2 < seq.size(); ++i) {
    seen.insert({seq[i], seq[i + 1], seq[i + 2]});
  }
  EXPECT_EQ(64u, seen.size());
}

// Every (previous, current, next) byte triple on every unit, in full blocks
// and in blocks of 19999, so that no triple meets a block's end in both. The
// scalar unit treats every position alike, so full blocks suffice for it.
TEST(EveryTriple, EveryUnitMatchesTheReference) {
  Bytes want;
  Bytes got;
  for (const Setting& s : EXHAUSTIVE_FACTORS) {
    Bytes symbols;
    for (int b = s.lowest; b <= s.highest; ++b) {
      symbols.push_back(static_cast<std::uint8_t>(b));
    }
    const Bytes in = every_triple(symbols);
    for (int limit : EXHAUSTIVE_LIMITS) {
      for (std::size_t block_size : {BLOCK_SIZE, BLOCK_SIZE - 1}) {
        reference_file_by_table(in, s.factor, limit, block_size, want);
        for (VectorUnit unit : units_here()) {
          if (unit == VectorUnit::scalar && block_size != BLOCK_SIZE) {
            continue;
          }
          filter_file(unit, in, s.factor, limit, block_size, got);
          ASSERT_TRUE(want == got)
              << vector_unit_name(unit) << " factor " << s.factor << " limit "
              << limit << " block size " << block_size
              << ": first difference at byte "
              << (std::mismatch(want.begin(), want.end(), got.begin()).first -
                  want.begin());
        }
      }
    }
  }
}

// The table of units (VECTOR_UNITS in block_filter.cpp): a row copied for a
// new unit must be given a name of its own, and the choice must fall on a
// unit this processor runs, a vector unit wherever there is one, AVX2 where
// the processor has it.
TEST(UnitsTable, EachUnitHasANameOfItsOwn) {
  std::set<std::string> names;
  for (VectorUnit unit : ALL_VECTOR_UNITS) {
    const std::string name = vector_unit_name(unit);
    EXPECT_NE("?", name);
    EXPECT_TRUE(names.insert(name).second) << name << " names two units";
  }
}

TEST(UnitsTable, TheWidestAvailableUnitIsChosen) {
  const VectorUnit best = best_vector_unit();
  EXPECT_TRUE(vector_unit_available(best)) << vector_unit_name(best);
  for (VectorUnit unit : ALL_VECTOR_UNITS) {
    SCOPED_TRACE(vector_unit_name(unit));
    if (vector_unit_available(unit)) {
      EXPECT_TRUE(vector_unit_built(unit));
      if (unit != VectorUnit::scalar) {
        EXPECT_NE(VectorUnit::scalar, best);
      }
    }
  }
  if (vector_unit_available(VectorUnit::avx2)) {
    EXPECT_EQ(VectorUnit::avx2, best) << vector_unit_name(best);
  }
}

std::string unit_name(const testing::TestParamInfo<VectorUnit>& info) {
  return vector_unit_name(info.param);
}
INSTANTIATE_TEST_SUITE_P(Units, FilterBlock, testing::ValuesIn(units_here()),
                         unit_name);

}  // namespace
