// Tests of filter_block: worked examples, the state carried between blocks,
// and a broad comparison with the plain reference model.
#include "block_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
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
Bytes filtered(const Bytes& bytes, float factor, int limit,
               FilterState& state) {
  SampleBlock block = make_block(bytes);
  filter_block(block, {factor, static_cast<std::int16_t>(limit)}, state);
  return contents(block);
}

Bytes filtered(const Bytes& bytes, float factor, int limit) {
  FilterState state;
  return filtered(bytes, factor, limit, state);
}

struct Example {
  const char* what;
  Bytes in;
  float factor;
  int limit;
  Bytes out;
};

TEST(FilterBlock, WorkedExamples) {
  const Example examples[] = {
      {"a lone +10 is removed; first reference (0 + 10) / 2 = 5",
       {128, 138, 128}, 1.0f, 0, {133, 128, 128}},
      {"(-2 + -1) / 2 truncates toward zero to -1",
       {126, 200, 127}, 1.0f, 0, {164, 127, 127}},
      {"limit 0 gives the references whatever the factor",
       {200, 100, 50}, 2.0f, 0, {114, 125, 50}},
      {"limit 10 bounds the doubled samples",
       {200, 100, 50}, 2.0f, 10, {124, 115, 40}},
      {"an empty window (negative limit) always yields its upper bound",
       {100, 120, 140}, 1.0f, -3, {121, 117, 137}},
      {"0.7f * 100 is 69.99999..., truncated to 69",
       {228}, 0.7f, 255, {197}},
      {"300 * 127 wraps to a large negative value, bounded to -128",
       {255}, 300.0f, 255, {0}},
      {"a block of one byte is its own reference", {7}, 1.0f, 0, {7}},
      {"limit 255 with factor 1 passes every byte",
       {0, 255, 1, 254, 128, 127}, 1.0f, 255, {0, 255, 1, 254, 128, 127}},
      {"a negative factor mirrors the samples; -1 * -128 saturates to 127",
       {0, 129, 255}, -1.0f, 255, {255, 127, 1}},
      {"limit -32768: both bounds wrap to ref - 32768, below the byte range",
       {128, 130}, 1.0f, -32768, {0, 0}},
      {"limit 32767 with a positive ref: ref + limit wraps negative",
       {128, 140, 140}, 1.0f, 32767, {0, 0, 0}},
  };
  for (const Example& e : examples) {
    EXPECT_EQ(e.out, filtered(e.in, e.factor, e.limit)) << e.what;
  }
}

TEST(FilterBlock, CarriesThePreviousSampleAcrossBlocks) {
  FilterState state;
  EXPECT_EQ((Bytes{138, 148}), filtered({128, 148}, 1.0f, 0, state))
      << "the last byte of the first block is its own reference";
  EXPECT_EQ(20, state.prev);
  EXPECT_EQ((Bytes{138, 128}), filtered({128, 128}, 1.0f, 0, state))
      << "(20 + 0) / 2: the first byte sees the last unfiltered byte before it";
  EXPECT_EQ(0, state.prev);
}

TEST(FilterBlock, EmptyBlockChangesNothing) {
  SampleBlock block = make_block({1, 2, 3});
  block.count = 0;
  FilterState state{37};
  filter_block(block, {2.0f, 0}, state);
  EXPECT_EQ(37, state.prev);
  EXPECT_EQ(1, block.bytes[0]);
  EXPECT_EQ(2, block.bytes[1]);
  EXPECT_EQ(3, block.bytes[2]);
}

TEST(FilterBlock, MatchesTheReferenceOnRandomBlocks) {
  // Samples whose product with the factor stays inside the 64-bit range.
  const struct {
    float factor;
    int lowest, highest;  // bytes drawn
  } factors[] = {
      {0.0f, 0, 255},      {0.7f, 0, 255},    {1.0f, 0, 255},
      {-1.0f, 0, 255},     {2.0f, 0, 255},    {-0.3f, 0, 255},
      {255.9f, 0, 255},    {300.0f, 0, 255},  {-300.0f, 0, 255},
      {1e-40f, 0, 255},    {1e-3f, 0, 255},   {65536.5f, 0, 255},
      {0x1p30f, 0, 255},   {0x1p55f, 0, 255}, {1.0f / 3, 0, 255},
      {0x1p60f, 120, 135}, {-0x1p60f, 121, 136},
  };
  const int limits[] = {0,  1,   10,    127,   128,    255,
                        -1, -3,  -128,  1000,  32767,  -32768};
  std::mt19937 random(2026);
  std::uniform_int_distribution<std::size_t> length(0, 600);
  for (const auto& [factor, lowest, highest] : factors) {
    std::uniform_int_distribution<int> byte(lowest, highest);
    for (int limit : limits) {
      FilterState state;
      int reference_prev = 0;
      for (int round = 0; round < 12; ++round) {
        Bytes in(length(random));
        for (auto& b : in) b = static_cast<std::uint8_t>(byte(random));
        const ReferenceResult want =
            reference_block(in, factor, limit, reference_prev);
        ASSERT_FALSE(want.domain_error);
        ASSERT_EQ(want.bytes, filtered(in, factor, limit, state))
            << "factor " << factor << " limit " << limit << " round " << round;
        ASSERT_EQ(want.prev, state.prev);
        reference_prev = want.prev;
      }
    }
  }
}

TEST(FilterBlockDeathTest, ProductBeyondTheIntegerRangeStopsTheRun) {
  const struct {
    float factor;
    Bytes in;
  } cases[] = {
      {0x1p60f, {128, 128, 136}},  // 2^60 * 8 is 2^63, one past the top
      {-0x1p56f, {0}},  // -2^56 * -128 is 2^63, one past the top
      {NAN, {128}},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(filtered(c.in, c.factor, 255), testing::ExitedWithCode(3),
                "^Floating point error: Domain\\.$")
        << "factor " << c.factor;
  }
}

TEST(FilterBlock, LargeFactorsWithinTheIntegerRangeGoOn) {
  EXPECT_EQ((Bytes{128, 128}), filtered({128, 128}, 0x1p60f, 255))
      << "a zero sample scales to zero";
  EXPECT_EQ((Bytes{128, 128}), filtered({120, 135}, 0x1p60f, 255))
      << "2^60 * -8 is -2^63, the bottom of the range; 2^60 * 7 is in range;"
         " the low 16 bits of both are 0";
  EXPECT_EQ((Bytes{128}), filtered({0}, 0x1p56f, 255))
      << "2^56 * -128 is -2^63, still inside the range; its low 16 bits are 0";
}

}  // namespace
