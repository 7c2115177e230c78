// plim's filter and answer reader for the page, compiled to WebAssembly. The
// page hands over its answers as text, and its sound once, into memory here
// that holds it beside its filtered copy (or, for a passing copy, a chunk at
// a time); it gets back what the program would make of them: the same
// settings, the same bytes, the same stops and the same words.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "answers.h"
#include "block_filter.h"
#include "stream_sums.h"

namespace {

// Whole blocks, so that a chunk ends where the program's blocks end.
constexpr std::size_t CHUNK_BLOCKS = 50;
constexpr std::size_t CHUNK_SIZE = CHUNK_BLOCKS * BLOCK_SIZE;
std::uint8_t chunk[CHUNK_SIZE];
// The answers' text, as long as the page's fields make it.
std::string answers;

// The waveform's columns: the least and the greatest byte of each.
constexpr std::size_t MAX_COLUMNS = 16384;
std::uint8_t columns_min_max[2 * MAX_COLUMNS];

// The figures' sums over a stream of the filtered copy: squares, steps;
// and its cross sum with the input.
std::uint64_t filtered_sums[2];
std::int64_t filtered_cross = 0;

// The same sums as plim_filter_sound_summed last worked them out, block by
// block: squares, steps, cross sum.
std::int64_t summed[3];

// The state of the stream being filtered.
FilterState state;

// The sound the page works on: its samples, then room for the filtered ones.
std::uint8_t* sound = nullptr;
std::size_t sound_size = 0;

// What the answers gave: the settings, or the words the program ends with.
FilterSettings settings;
int listing_answer = 0;
std::string message;
// Where each of the three reads began and ended in the answers' text, and
// which one stopped the run (3: none did).
std::size_t read_starts[3] = {};
std::size_t read_ends[3] = {};
int failed_read = 3;

// The C library's memcpy moves four bytes a step here. The SIMD module
// copies with memory.copy, which the browser runs as its own native copy
// (every browser with WebAssembly SIMD has bulk memory); the other in
// sixteen-byte pieces.
#if defined(__wasm_simd128__)
__attribute__((target("bulk-memory"))) void copy_bytes(std::uint8_t* to,
                                                       const std::uint8_t* from,
                                                       std::size_t n) {
  __builtin_memcpy(to, from, n);
}
#else
void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    std::uint8_t piece[16];
    std::memcpy(piece, from + i, sizeof piece);
    std::memcpy(to + i, piece, sizeof piece);
  }
  for (; i < n; ++i) to[i] = from[i];
}
#endif

// Filters `count` bytes in place, block by block as a run does, with the
// settings last read and the state carried on; `before_block` readies each
// block first. Whether it went through; where a block stops, the message
// holds the program's words.
template <typename BeforeBlock>
bool filter_in_blocks(std::uint8_t* bytes, std::size_t count,
                      BeforeBlock before_block) {
  for (std::size_t done = 0; done < count; done += BLOCK_SIZE) {
    const std::size_t n = count - done < BLOCK_SIZE ? count - done : BLOCK_SIZE;
    before_block(done, n);
    if (const std::optional<FloatingPointStop> stop =
            filter_bytes(bytes + done, n, settings, state)) {
      message = std::string(FLOATING_POINT_ERROR) + stop->cause;
      return false;
    }
  }
  return true;
}

bool refuse(const char* what, const TextAnswers& in) {
  message = std::string("plim: cannot read ") + what + ": " +
            (in.ended ? ANSWERS_ENDED : NOT_A_NUMBER);
  return false;
}

// One of the three reads, `which`, with where it began and ended kept; it is
// the failed one until a later read begins.
template <typename Read>
auto tracked_read(int which, TextAnswers& in, Read read) {
  failed_read = which;
  read_starts[which] = in.at;
  const auto value = read(in);
  read_ends[which] = in.at;
  return value;
}

bool read_answers(std::size_t length) {
  TextAnswers in{std::string_view(answers.data(), length)};
  const std::optional<float> factor =
      tracked_read(0, in, read_factor<TextAnswers>);
  if (!factor) return refuse("volume factor", in);
  if (const std::optional<FloatingPointStop> stop = factor_stop(*factor)) {
    // A stop of its own, not a text that could not be read.
    failed_read = 3;
    message = std::string(FLOATING_POINT_ERROR) + stop->cause;
    return false;
  }
  settings.volume_factor = *factor;
  const std::optional<std::int16_t> limit =
      tracked_read(1, in, read_integer<TextAnswers>);
  if (!limit) return refuse("spike limit", in);
  settings.spike_limit = *limit;
  const std::optional<std::int16_t> listing =
      tracked_read(2, in, read_integer<TextAnswers>);
  if (!listing) return refuse("listing answer", in);
  listing_answer = *listing;
  failed_read = 3;
  message.clear();
  return true;
}

}  // namespace

extern "C" {

/// The buffer the page writes the answers' text into, `size` bytes long.
EMSCRIPTEN_KEEPALIVE char* plim_answers(std::size_t size) {
  answers.resize(size);
  return answers.data();
}

/// Reads the three answers from the first `length` bytes of the answers'
/// buffer, as the program reads them from its standard input; whether the
/// run would go on to filter. Where not, plim_message() says why.
EMSCRIPTEN_KEEPALIVE int plim_read_answers(std::size_t length) {
  return read_answers(length < answers.size() ? length : answers.size()) ? 1
                                                                         : 0;
}

/// Which read stopped the run (0 the factor, 1 the limit, 2 the listing
/// answer; 3 none), and where read `which` began and ended in the text.
EMSCRIPTEN_KEEPALIVE int plim_failed_read() { return failed_read; }
EMSCRIPTEN_KEEPALIVE std::size_t plim_read_start(int which) {
  return read_starts[which];
}
EMSCRIPTEN_KEEPALIVE std::size_t plim_read_end(int which) {
  return read_ends[which];
}

EMSCRIPTEN_KEEPALIVE float plim_factor() { return settings.volume_factor; }
EMSCRIPTEN_KEEPALIVE int plim_limit() { return settings.spike_limit; }
EMSCRIPTEN_KEEPALIVE int plim_listing() { return listing_answer; }
EMSCRIPTEN_KEEPALIVE const char* plim_message() { return message.c_str(); }

/// The buffer the sound goes through, a whole number of blocks long.
EMSCRIPTEN_KEEPALIVE std::uint8_t* plim_chunk() { return chunk; }
EMSCRIPTEN_KEEPALIVE std::size_t plim_chunk_size() { return CHUNK_SIZE; }

/// Makes room for a sound of `size` bytes and its filtered copy; whether
/// there was room. What was there before is gone.
EMSCRIPTEN_KEEPALIVE int plim_make_room(std::size_t size) {
  std::free(sound);
  sound = static_cast<std::uint8_t*>(std::malloc(size * 2 + 1));
  sound_size = sound ? size : 0;
  return sound ? 1 : 0;
}

/// Where the page writes the sound, and where its filtered copy comes.
EMSCRIPTEN_KEEPALIVE std::uint8_t* plim_sound() { return sound; }
EMSCRIPTEN_KEEPALIVE std::uint8_t* plim_filtered() {
  return sound + sound_size;
}

/// Filters sound[at, at + count) into the same place of its copy, in
/// blocks, with the settings last read, the state carried on from the range
/// before it in the stream, so that a stream filtered in ranges of whole blocks
/// is filtered as one. Whether it went through; where a block stops,
/// plim_message() holds the program's words.
EMSCRIPTEN_KEEPALIVE int plim_filter_sound(std::size_t at, std::size_t count) {
  if (at > sound_size || count > sound_size - at) return 0;
  std::uint8_t* out = sound + sound_size + at;
  const std::uint8_t* in = sound + at;
  // Copied a block at a time, so that the filter finds it in the cache.
  return filter_in_blocks(out, count,
                          [&](std::size_t done, std::size_t n) {
                            copy_bytes(out + done, in + done, n);
                          })
             ? 1
             : 0;
}

/// plim_filter_sound, and the figures' sums over the part [from, to) of the
/// range worked out block by block as each is filtered, while the block is
/// still in the cache, rather than in passes over the whole copy after: of
/// (y − 128)² over it, of (y[i] − y[i − 1])² over the pairs that end in it
/// (none before the range's first byte, a stream's start), and of (x − 128)(y −
/// 128) with x the sound. Whether it went through; the sums are in
/// plim_summed().
EMSCRIPTEN_KEEPALIVE int plim_filter_sound_summed(std::size_t at,
                                                  std::size_t count,
                                                  std::size_t from,
                                                  std::size_t to) {
  if (at > sound_size || count > sound_size - at || from > to ||
      to > sound_size) {
    return 0;
  }
  std::uint8_t* out = sound + sound_size;
  const std::uint8_t* x = sound;
  summed[0] = summed[1] = summed[2] = 0;
  for (std::size_t done = at; done < at + count; done += BLOCK_SIZE) {
    const std::size_t n =
        at + count - done < BLOCK_SIZE ? at + count - done : BLOCK_SIZE;
    copy_bytes(out + done, sound + done, n);
    if (const std::optional<FloatingPointStop> stop =
            filter_bytes(out + done, n, settings, state)) {
      message = std::string(FLOATING_POINT_ERROR) + stop->cause;
      return 0;
    }
    const std::size_t a = done > from ? done : from;
    const std::size_t b = done + n < to ? done + n : to;
    if (a >= b) continue;
    const std::size_t start = a > at ? a - 1 : a;
    const StreamSums sums = stream_sums(out + start, b - start);
    const int first = out[start] - SAMPLE_BIAS;
    summed[0] += static_cast<std::int64_t>(sums.squares) -
                 (start < a ? first * first : 0);
    summed[1] += static_cast<std::int64_t>(sums.steps);
    summed[2] += cross_sum(x + a, out + a, b - a);
  }
  return 1;
}

/// The sums of the last plim_filter_sound_summed: squares, steps and the
/// cross sum, as three 64-bit integers in a buffer of the module's.
EMSCRIPTEN_KEEPALIVE std::int64_t* plim_summed() { return summed; }

/// The least and the greatest byte of each of `columns` equal columns of
/// [from, to) of the sound (filtered = 0) or of its filtered copy,
/// the column c running from from + c * (to - from) / columns, at least one
/// byte wide; pairs of bytes in a buffer of the module's, which it returns.
EMSCRIPTEN_KEEPALIVE std::uint8_t* plim_columns(int filtered, std::size_t from,
                                                std::size_t to,
                                                std::size_t columns) {
  if (columns > MAX_COLUMNS || from >= to || to > sound_size) return nullptr;
  const std::uint8_t* bytes = filtered ? sound + sound_size : sound;
  // The products reach beyond 32 bits for a long sound.
  const std::uint64_t width = to - from;
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t a = from + static_cast<std::size_t>(c * width / columns);
    std::size_t b = from + static_cast<std::size_t>((c + 1) * width / columns);
    if (b <= a) b = a + 1;
    std::uint8_t least = 255;
    std::uint8_t greatest = 0;
    for (std::size_t i = a; i < b; ++i) {
      least = bytes[i] < least ? bytes[i] : least;
      greatest = bytes[i] > greatest ? bytes[i] : greatest;
    }
    columns_min_max[2 * c] = least;
    columns_min_max[2 * c + 1] = greatest;
  }
  return columns_min_max;
}

/// The sums the figures take over filtered[at, at + count), one stream: of
/// (y − 128)² and of (y[i] − y[i − 1])²; two 64-bit integers in a buffer of
/// the module's, which it returns, or null where the range is not the sound's.
EMSCRIPTEN_KEEPALIVE std::uint64_t* plim_filtered_sums(std::size_t at,
                                                       std::size_t count) {
  if (at > sound_size || count > sound_size - at) return nullptr;
  const StreamSums sums = stream_sums(sound + sound_size + at, count);
  filtered_sums[0] = sums.squares;
  filtered_sums[1] = sums.steps;
  return filtered_sums;
}

/// The sum of (x − 128)(y − 128) over filtered[at, at + count), y the
/// filtered copy and x the sound; a 64-bit integer in a buffer of the
/// module's, which it returns, or null where the range is not the sound's.
EMSCRIPTEN_KEEPALIVE std::int64_t* plim_filtered_cross(std::size_t at,
                                                       std::size_t count) {
  if (at > sound_size || count > sound_size - at) return nullptr;
  filtered_cross = cross_sum(sound + at, sound + sound_size + at, count);
  return &filtered_cross;
}

/// Starts a stream of sound: the state of a run's start.
EMSCRIPTEN_KEEPALIVE void plim_start_stream() { state = FilterState{}; }

/// Takes the first `count` bytes of the chunk, whole frames of `channels`
/// interleaved samples, into the sound as one stream per channel, each
/// `frames` long, from frame `at` on: the channels are split here, a chunk
/// at a time, rather than a byte at a time by the page's scripts.
EMSCRIPTEN_KEEPALIVE int plim_take_frames(std::size_t count,
                                          std::size_t channels,
                                          std::size_t frames, std::size_t at) {
  if (channels == 0 || count > CHUNK_SIZE || count % channels != 0) return 0;
  const std::size_t taken = count / channels;
  if (at > frames || taken > frames - at || channels * frames > sound_size) {
    return 0;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    std::uint8_t* to = sound + c * frames + at;
    for (std::size_t i = 0; i < taken; ++i) to[i] = chunk[i * channels + c];
  }
  return 1;
}

/// Filters the first `count` bytes of the chunk, a passing copy of a stream,
/// with the settings last read, in blocks as the program's run does, the
/// state carried on from the chunk before it in the stream. Whether it went
/// through; where a block stops, plim_message() holds the program's words
/// and that block is left as it was.
EMSCRIPTEN_KEEPALIVE int plim_filter(std::size_t count) {
  return filter_in_blocks(chunk, count < CHUNK_SIZE ? count : CHUNK_SIZE,
                          [](std::size_t, std::size_t) {})
             ? 1
             : 0;
}

/// The unit the filter runs on here: "simd128" where WebAssembly SIMD carries
/// it, else "scalar".
EMSCRIPTEN_KEEPALIVE const char* plim_vector_unit() {
  return vector_unit_name(best_vector_unit());
}
}
