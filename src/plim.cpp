// plim: filters a file of 8-bit samples. Asks for a volume factor, a spike
// limit and whether a data listing is wanted, then streams the input through
// the block filter one block at a time into the output file, reporting its
// progress, and on request writes a text listing of the filtered bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "block_filter.h"

namespace {

constexpr const char* LIST_FILE_NAME = "list";

// Everything one run owns, from the argument check to the end of the process.
struct RunContext {
  const char* input_name = nullptr;
  const char* output_name = nullptr;
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  std::FILE* list = nullptr;
  FilterSettings settings;
  std::int16_t listing_answer = 0;
  std::uint64_t byte_total = 0;
  SampleBlock block;
  FilterState state;
  bool last_block = false;
};

// Every failure of the arguments, the answers or the files is one message on
// standard output and exit status 1.
[[noreturn]] void fail(const std::string& message) {
  std::fputs(message.c_str(), stdout);
  std::exit(1);
}

// With a standard descriptor closed, the next file opened would take its
// number, and the dialogue would be written into the input or output file.
// Each closed one is pointed at /dev/null instead.
void keep_standard_descriptors_taken() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd != fd) {
        std::exit(1);
      }
    }
  }
}

// The files move a whole block per call, so the stream's own buffer would
// only split each block into two system calls: it is turned off.
std::FILE* unbuffered(std::FILE* file) {
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

std::FILE* open_input(const char* name) {
  std::FILE* input = std::fopen(name, "r+b");
  if (input == nullptr) {
    fail(std::string("error on opening input file ") + name + "\n");
  }
  return unbuffered(input);
}

// Opening the output empties it, so an output that is the input's own regular
// file, under whatever name, would lose the input before a byte is read.
// Other files (a device such as /dev/null) lose nothing and are let through.
void refuse_output_as_input(std::FILE* input, const char* output_name) {
  struct stat in_stat {};
  struct stat out_stat {};
  if (fstat(fileno(input), &in_stat) == 0 && S_ISREG(in_stat.st_mode) &&
      stat(output_name, &out_stat) == 0 && in_stat.st_dev == out_stat.st_dev &&
      in_stat.st_ino == out_stat.st_ino) {
    fail(std::string("error on opening output file ") + output_name +
         ": same file as input\n");
  }
}

std::FILE* open_output(const char* name) {
  std::FILE* output = std::fopen(name, "w+b");
  if (output == nullptr) {
    fail(std::string("error on opening output file ") + name + "\n");
  }
  return unbuffered(output);
}

// A prompt without a line end must reach the screen before the answer is
// awaited, whatever the buffering of standard output.
void prompt(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

std::optional<float> read_factor_answer(std::FILE* answers) {
  float value = 0;
  if (std::fscanf(answers, "%f", &value) != 1) {
    return std::nullopt;
  }
  return value;
}

// Integer answers keep their low 16 bits. They are read as 64-bit values so
// that the reduction is this program's own; beyond the 64-bit range the C
// library's conversion yields the nearest 64-bit value.
std::optional<std::int16_t> read_integer_answer(std::FILE* answers) {
  long long value = 0;
  if (std::fscanf(answers, "%lli", &value) != 1) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

void ask_questions(RunContext& run) {
  prompt("Enter volume factor:  ");
  const std::optional<float> factor = read_factor_answer(stdin);
  if (!factor) {
    fail("error on reading volume factor\n");
  }
  if (std::isinf(*factor)) {
    floating_point_stop("Overflow.");
  }
  run.settings.volume_factor = *factor;

  prompt("Enter spike limit (0=smoothest, 255=spikiest):  ");
  const std::optional<std::int16_t> limit = read_integer_answer(stdin);
  if (!limit) {
    fail("error on reading spike limit\n");
  }
  run.settings.spike_limit = *limit;

  prompt(
      "Would you like a data listing (type 1 for yes)?\n"
      "(file is 12 times the size of the input file.) ");
  const std::optional<std::int16_t> listing = read_integer_answer(stdin);
  if (!listing) {
    fail("error on reading listing answer\n");
  }
  run.listing_answer = *listing;
}

bool listing_on(const RunContext& run) { return run.listing_answer == 1; }

void open_list(RunContext& run) {
  run.list = std::fopen(LIST_FILE_NAME, "w+t");
  if (run.list == nullptr) {
    fail(std::string("error on opening list file ") + LIST_FILE_NAME + "\n");
  }
  unbuffered(run.list);
}

[[noreturn]] void fail_list_write() {
  fail(std::string("error on writing list file ") + LIST_FILE_NAME + "\n");
}

// A piece of a listing record, "19999 " or "255\n", padded to eight bytes so
// that it can be copied as one word; the end then moves on by its length.
struct RecordPiece {
  char text[7] = {};
  std::uint8_t length = 0;
};

constexpr RecordPiece record_piece(std::size_t number, char end) {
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
  piece.text[piece.length++] = end;
  return piece;
}

template <std::size_t N>
constexpr std::array<RecordPiece, N> record_pieces(char end) {
  std::array<RecordPiece, N> pieces{};
  for (std::size_t i = 0; i < N; ++i) {
    pieces[i] = record_piece(i, end);
  }
  return pieces;
}

constexpr std::array<RecordPiece, 256> VALUE_PIECES = record_pieces<256>('\n');

// One record per byte, "index value" and a line end: the byte's index within
// its block and its filtered value. The whole block is formatted from the
// pieces into one buffer and written at once.
void write_listing(std::FILE* list, const SampleBlock& block) {
  static const std::array<RecordPiece, BLOCK_SIZE> INDEX_PIECES =
      record_pieces<BLOCK_SIZE>(' ');
  constexpr std::size_t RECORD_MAX = sizeof("19999 255\n") - 1;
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
  const auto length = static_cast<std::size_t>(end - text);
  if (std::fwrite(text, 1, length, list) != length) {
    fail_list_write();
  }
}

void read_block(RunContext& run) {
  run.block.count =
      std::fread(run.block.bytes.data(), 1, BLOCK_SIZE, run.input);
  if (std::ferror(run.input)) {
    fail(std::string("error on reading input file ") + run.input_name + "\n");
  }
}

[[noreturn]] void fail_output_write(const RunContext& run) {
  fail(std::string("error on writing output file ") + run.output_name + "\n");
}

void write_block(const RunContext& run) {
  if (std::fwrite(run.block.bytes.data(), 1, run.block.count, run.output) !=
      run.block.count) {
    fail_output_write(run);
  }
}

void process_block(RunContext& run) {
  std::printf("Reading input file at byte %" PRIu64 "\n", run.byte_total);
  read_block(run);
  run.last_block = run.block.count != BLOCK_SIZE;
  std::printf("Read %zu bytes, now modifying data...\n", run.block.count);
  filter_block(run.block, run.settings, run.state);
  std::fputs("Writing output file ...\n", stdout);
  write_block(run);
  if (run.list != nullptr) {
    write_listing(run.list, run.block);
  }
  run.byte_total += run.block.count;
}

// A failing close (as a network file system may report a deferred write
// error) means the file is not complete: a failed write.
void close_files(RunContext& run) {
  std::fclose(run.input);
  if (std::fclose(run.output) != 0) {
    fail_output_write(run);
  }
  if (run.list != nullptr && std::fclose(run.list) != 0) {
    fail_list_write();
  }
}

}  // namespace

int main(int argc, char** argv) {
  keep_standard_descriptors_taken();
  // The dialogue is only commentary on the run: a reader of standard output
  // that goes away must not cut the output file short.
  std::signal(SIGPIPE, SIG_IGN);

  if (argc < 3) {
    std::fputs("Program format: PLIM infile outfile", stdout);
    return 1;
  }
  RunContext run;
  run.input_name = argv[1];
  run.output_name = argv[2];
  run.input = open_input(run.input_name);
  refuse_output_as_input(run.input, run.output_name);
  run.output = open_output(run.output_name);

  ask_questions(run);
  if (listing_on(run)) {
    open_list(run);
  }

  while (!run.last_block) {
    process_block(run);
  }
  close_files(run);
  return 0;
}
