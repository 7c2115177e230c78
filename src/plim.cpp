// plim: filters a file of 8-bit samples. Asks for a volume factor, a spike
// limit and whether a data listing is wanted, then streams the input through
// the block filter one block at a time into the output file, reporting its
// progress, and on request writes a text listing of the filtered bytes.
#include "plim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "block_filter.h"

namespace {

// Progress is buffered, and handed on at least this often, so that a person
// or a program watching standard output sees the run move without paying for
// one write per message.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};
constexpr std::size_t STDOUT_BUFFER_SIZE = 1 << 16;

// Everything one run owns, from the argument check to the end of the process.
struct RunContext {
  const char* input_name = nullptr;
  const char* output_name = nullptr;
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  std::FILE* list = nullptr;
  // What the open input and output are, taken once they are open.
  struct stat input_status {};
  struct stat output_status {};
  std::chrono::steady_clock::time_point last_flush;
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

// Names for one file, other than a character device such as /dev/null, where
// writing destroys nothing that could be read back.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

std::optional<struct stat> status_of(const char* name) {
  struct stat status {};
  if (stat(name, &status) != 0) {
    return std::nullopt;
  }
  return status;
}

struct stat status_of(std::FILE* file) {
  struct stat status {};
  fstat(fileno(file), &status);
  return status;
}

// A FIFO opened for update would hold a write end of its own, so its end
// would never come. It is opened for reading only, once it is known that it
// could be opened for update, as every input must; the open waits for a
// writer, as any reader of a FIFO does.
std::FILE* open_fifo(const char* name) {
  if (faccessat(AT_FDCWD, name, R_OK | W_OK, AT_EACCESS) != 0) {
    return nullptr;
  }
  const int fd = open(name, O_RDONLY);
  if (fd == -1) {
    return nullptr;
  }
  std::FILE* input = fdopen(fd, "rb");
  if (input == nullptr) {
    close(fd);
  }
  return input;
}

void open_input(RunContext& run) {
  const std::optional<struct stat> named = status_of(run.input_name);
  run.input = named && S_ISFIFO(named->st_mode)
                  ? open_fifo(run.input_name)
                  : std::fopen(run.input_name, "r+b");
  if (run.input == nullptr) {
    fail(std::string("error on opening input file ") + run.input_name + "\n");
  }
  unbuffered(run.input);
  run.input_status = status_of(run.input);
}

// Opening the output empties it, so an output that is the input's own file,
// under whatever name, would lose the input before a byte is read.
void refuse_output_as_input(const RunContext& run) {
  const std::optional<struct stat> output = status_of(run.output_name);
  if (output && same_file(run.input_status, *output)) {
    fail(std::string("error on opening output file ") + run.output_name +
         ": same file as input\n");
  }
}

void open_output(RunContext& run) {
  run.output = std::fopen(run.output_name, "w+b");
  if (run.output == nullptr) {
    fail(std::string("error on opening output file ") + run.output_name + "\n");
  }
  unbuffered(run.output);
  run.output_status = status_of(run.output);
}

// A prompt without a line end must reach the screen before the answer is
// awaited, whatever the buffering of standard output.
void prompt(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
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

[[noreturn]] void fail_list_open(const char* reason) {
  fail(std::string("error on opening list file ") + LIST_FILE_NAME + reason +
       "\n");
}

// Opening "list" empties it, so it may name neither the input (which would
// be lost) nor the output (whose bytes would become listing text).
void open_list(RunContext& run) {
  if (const std::optional<struct stat> list = status_of(LIST_FILE_NAME)) {
    if (same_file(run.input_status, *list)) {
      fail_list_open(": same file as input");
    }
    if (same_file(run.output_status, *list)) {
      fail_list_open(": same file as output");
    }
  }
  run.list = std::fopen(LIST_FILE_NAME, "w+t");
  if (run.list == nullptr) {
    fail_list_open("");
  }
  unbuffered(run.list);
}

[[noreturn]] void fail_list_write() {
  fail(std::string("error on writing list file ") + LIST_FILE_NAME + "\n");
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

// Hands the progress on when it is due, and always before a read or a write
// that may wait, so that the message saying what is awaited is there to be
// seen.
void flush_progress(RunContext& run, bool may_wait) {
  const auto now = std::chrono::steady_clock::now();
  if (may_wait || now - run.last_flush >= PROGRESS_INTERVAL) {
    std::fflush(stdout);
    run.last_flush = now;
  }
}

// A pipe, a terminal or a device may keep a read waiting; a regular file
// does not. Of the outputs, a pipe may keep a write waiting.
bool input_may_wait(const RunContext& run) {
  return !S_ISREG(run.input_status.st_mode);
}

bool output_may_wait(const RunContext& run) {
  return S_ISFIFO(run.output_status.st_mode);
}

void process_block(RunContext& run) {
  std::printf("Reading input file at byte %" PRIu64 "\n", run.byte_total);
  flush_progress(run, input_may_wait(run));
  read_block(run);
  run.last_block = run.block.count != BLOCK_SIZE;
  std::printf("Read %zu bytes, now modifying data...\n", run.block.count);
  filter_block(run.block, run.settings, run.state);
  std::fputs("Writing output file ...\n", stdout);
  flush_progress(run, output_may_wait(run));
  write_block(run);
  if (run.list != nullptr) {
    if (!write_listing(run.list, run.block)) {
      fail_list_write();
    }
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
  std::setvbuf(stdout, nullptr, _IOFBF, STDOUT_BUFFER_SIZE);
  // The dialogue is only commentary on the run: a reader of standard output
  // that goes away must not cut the output file short.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit then cuts a write short, which is told as a failed
  // write, instead of killing the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);

  if (argc < 3) {
    std::fputs("Program format: PLIM infile outfile", stdout);
    return 1;
  }
  RunContext run;
  run.input_name = argv[1];
  run.output_name = argv[2];
  open_input(run);
  refuse_output_as_input(run);
  open_output(run);

  ask_questions(run);
  run.last_flush = std::chrono::steady_clock::now();
  if (listing_on(run)) {
    open_list(run);
  }

  while (!run.last_block) {
    process_block(run);
  }
  close_files(run);
  return 0;
}
