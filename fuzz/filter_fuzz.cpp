// Fuzz target for the block filter: settings, the carried sample and two
// blocks of bytes decoded from the input; every vector unit must give the
// bytes and the carried state of the plain reference model, or, where a
// product leaves the 64-bit range, stop with the block and state as they
// were.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "block_filter.h"
#include "reference_filter.h"

namespace {

// Input layout: factor (4 bytes, the float's bits), spike limit (2 bytes),
// the byte before the file (1 byte), where the bytes split into two blocks
// (2 bytes), then the sample bytes.
constexpr std::size_t HEADER = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < HEADER) return 0;
  float factor;
  std::memcpy(&factor, data, sizeof factor);
  std::int16_t limit;
  std::memcpy(&limit, data + 4, sizeof limit);
  const int prev = data[6] - SAMPLE_BIAS;
  std::uint16_t split_word;
  std::memcpy(&split_word, data + 7, sizeof split_word);
  const std::vector<std::uint8_t> bytes(data + HEADER, data + size);
  if (bytes.size() > 2 * BLOCK_SIZE) return 0;
  const std::size_t split =
      std::min<std::size_t>({split_word, bytes.size(), BLOCK_SIZE});
  if (bytes.size() - split > BLOCK_SIZE) return 0;

  const std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + split);
  const std::vector<std::uint8_t> second(bytes.begin() + split, bytes.end());
  const ReferenceResult want_first =
      reference_block(first, factor, limit, prev);
  const ReferenceResult want_second =
      reference_block(second, factor, limit, want_first.prev);

  const std::vector<std::uint8_t>* blocks[] = {&first, &second};
  const ReferenceResult* wants[] = {&want_first, &want_second};
  for (VectorUnit unit : ALL_VECTOR_UNITS) {
    if (!vector_unit_available(unit)) continue;
    FilterState state{static_cast<std::int16_t>(prev)};
    for (int k = 0; k < 2; ++k) {
      SampleBlock block;
      std::copy(blocks[k]->begin(), blocks[k]->end(), block.bytes.begin());
      block.count = blocks[k]->size();
      const std::int16_t prev_before = state.prev;
      const bool stopped =
          filter_block_with(unit, block, {factor, limit}, state).has_value();
      const std::vector<std::uint8_t> got(
          block.bytes.begin(),
          block.bytes.begin() + static_cast<std::ptrdiff_t>(block.count));
      // A product beyond the 64-bit range stops the filter with the block
      // and the state as they were, and the run there.
      if (wants[k]->domain_error) {
        if (!stopped || got != *blocks[k] || state.prev != prev_before) {
          std::abort();
        }
        break;
      }
      if (stopped || got != wants[k]->bytes || state.prev != wants[k]->prev) {
        std::abort();
      }
    }
  }
  return 0;
}
