// The data listing: one text record per filtered byte, "index value" and the
// system's line end, written to the file "list" when the third answer asks
// for it. The run driver (plim.cpp) is its one user in the program; the
// benchmarks time its formatting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "block_filter.h"
#include "run_files.h"

/// The listing's file, in the current folder whatever the other names are.
inline constexpr const char* LIST_FILE_NAME = "list";

// A piece of a listing record, "19999 " or "255" and the line end, padded to
// eight bytes so that it can be copied as one word; the end then moves on by
// its length.
struct RecordPiece {
  char text[7] = {};
  std::uint8_t length = 0;
};

constexpr RecordPiece record_piece(std::size_t number, std::string_view end) {
  RecordPiece piece;
  char digits[6] = {};
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (n > 0) {
    piece.text[piece.length++] = digits[--n];
  }
  for (const char c : end) {
    piece.text[piece.length++] = c;
  }
  return piece;
}

template <std::size_t N>
constexpr std::array<RecordPiece, N> record_pieces(std::string_view end) {
  std::array<RecordPiece, N> pieces{};
  for (std::size_t i = 0; i < N; ++i) {
    pieces[i] = record_piece(i, end);
  }
  return pieces;
}

constexpr std::array<RecordPiece, 256> VALUE_PIECES =
    record_pieces<256>(TEXT_LINE_END);

/// The listing of the block, one record per byte, "index value" and the
/// system's line end: the byte's index within its block and its filtered
/// value. The whole block is formatted from the pieces into one buffer,
/// which the next call reuses.
inline std::string_view listing_text(const SampleBlock& block) {
  static const std::array<RecordPiece, BLOCK_SIZE> INDEX_PIECES =
      record_pieces<BLOCK_SIZE>(" ");
  constexpr std::size_t RECORD_MAX =
      sizeof("19999 255") - 1 + TEXT_LINE_END.size();
  static char text[BLOCK_SIZE * RECORD_MAX + sizeof(RecordPiece)];
  char* end = text;
  for (std::size_t i = 0; i < block.count; ++i) {
    const RecordPiece& index = INDEX_PIECES[i];
    std::memcpy(end, &index, sizeof(RecordPiece));
    end += index.length;
    const RecordPiece& value = VALUE_PIECES[block.bytes[i]];
    std::memcpy(end, &value, sizeof(RecordPiece));
    end += value.length;
  }
  return {text, static_cast<std::size_t>(end - text)};
}

/// Lists the block in `list`, written at once; why not, when not all of it
/// was written.
inline std::optional<Failure> write_listing(const RunFile& list,
                                            const SampleBlock& block) {
  const std::string_view text = listing_text(block);
  return write_fully(list, text.data(), text.size());
}
