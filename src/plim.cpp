// plim: filters a file of 8-bit samples. Asks for a volume factor, a spike
// limit and whether a data listing is wanted, then streams the input through
// the block filter one block at a time into the output file, reporting its
// progress, and on request writes a text listing of the filtered bytes. The
// run driver: every way a run ends is here, its messages and exit status (1
// for a failure of the files or the answers, 3 for a numeric stop).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "block_filter.h"
#include "listing.h"
#include "run_files.h"

namespace {

// Progress is buffered, and handed on at least this often, so that a person
// or a program watching standard output sees the run move without paying for
// one write per message.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};
constexpr std::size_t STDOUT_BUFFER_SIZE = 1 << 16;

constexpr const char* VOLUME_PROMPT = "Enter volume factor:  ";
constexpr const char* LIMIT_PROMPT =
    "Enter spike limit (0=smoothest, 255=spikiest):  ";
constexpr const char* LISTING_PROMPT =
    "Would you like a data listing (type 1 for yes)?\n"
    "(file is 12 times the size of the input file.) ";

// Everything one run owns, from the argument check to the end of the process.
struct RunContext {
  const char* input_name = nullptr;
  const char* output_name = nullptr;
  StandardStreams standard;
  RunFile input;
  RunFile output;
  std::optional<RunFile> list;
  // The first error of standard output, 0 while it takes every message.
  int dialogue_error = 0;
  std::chrono::steady_clock::time_point last_flush;
  FilterSettings settings;
  std::int16_t listing_answer = 0;
  std::uint64_t byte_total = 0;
  SampleBlock block;
  FilterState state;
  bool last_block = false;
};

// Standard output is a stream of the C library, whose error flag stays set
// once a write has failed: the reason is taken right after each use, while
// errno still holds it.
void note_dialogue(RunContext& run) {
  if (run.dialogue_error == 0 && std::ferror(stdout)) {
    run.dialogue_error = errno;
  }
}

bool dialogue_lost(const RunContext& run) {
  return run.dialogue_error != 0 && !reader_gone(run.dialogue_error);
}

void say(RunContext& run, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  note_dialogue(run);
}

// Hands what the dialogue has buffered to standard output now.
void hand_on_dialogue(RunContext& run) {
  std::fflush(stdout);
  note_dialogue(run);
}

// What failed, in the two forms of its messages: "error on opening ..." on
// standard output, "cannot open ..." on standard error.
enum class Action { open, read, write };

std::string error_on(Action action) {
  constexpr const char* WORDS[] = {"error on opening ", "error on reading ",
                                   "error on writing "};
  return WORDS[static_cast<int>(action)];
}

std::string cannot(Action action) {
  constexpr const char* WORDS[] = {"cannot open ", "cannot read ",
                                   "cannot write "};
  return WORDS[static_cast<int>(action)];
}

// Every failure of the files or the answers ends the run with status 1. Its
// message goes to standard output as it always has, a refusal's reason
// after the name; standard error gets one line that says why. Where both
// streams show on one terminal, that line holds only what the message did
// not already say.
[[noreturn]] void fail(RunContext& run, Action action, const std::string& what,
                       const Failure& why) {
  say(run,
      error_on(action) + what + (why.refusal ? ": " + why.reason : "") + "\n");
  hand_on_dialogue(run);
  if (!run.standard.shared_terminal || dialogue_lost(run)) {
    tell_standard_error("plim: " + cannot(action) + what + ": " + why.reason +
                        "\n");
  } else if (!why.refusal) {
    tell_standard_error("plim: " + why.reason + "\n");
  }
  std::exit(1);
}

// A numeric overflow ends the run with status 3 instead: standard output is
// flushed, then FLOATING_POINT_ERROR and the cause go to standard error
// without a line end, and the open files are flushed as the process exits.
[[noreturn]] void floating_point_stop(FloatingPointStop stop) {
  std::fflush(stdout);
  std::fputs(FLOATING_POINT_ERROR, stderr);
  std::fputs(stop.cause, stderr);
  std::exit(3);
}

std::string input_file(const RunContext& run) {
  return std::string("input file ") + run.input_name;
}

std::string output_file(const RunContext& run) {
  return std::string("output file ") + run.output_name;
}

std::string list_file() { return std::string("list file ") + LIST_FILE_NAME; }

// Names after the second are not used; a user who meant them (a shell
// pattern that matched more files than two) is told before the first
// question, while stopping still loses nothing.
void tell_extra_arguments(const std::vector<std::string>& words) {
  std::string names;
  for (std::size_t i = 3; i < words.size(); ++i) {
    names += (i > 3 ? " " : "") + words[i];
  }
  tell_standard_error("plim: ignoring extra arguments: " + names + "\n");
}

// A failure of the standard streams themselves, before the run has begun:
// told on standard error, or on standard output where that is closed.
int fail_start(const std::string& problem) {
  const std::string line = "plim: " + problem + "\n";
  if (!tell_standard_error(line)) {
    std::fputs(line.c_str(), stdout);
  }
  return 1;
}

// The files that a newly opened one may not be: the files of the run opened
// before it, and the standard streams, whose dialogue would be written into
// it or whose answers it would destroy.
std::vector<GuardedFile> guarded(const RunContext& run,
                                 std::initializer_list<GuardedFile> opened) {
  std::vector<GuardedFile> files(opened);
  files.push_back({&run.standard.input, "standard input"});
  files.push_back({&run.standard.output, "standard output"});
  files.push_back({&run.standard.error, "standard error"});
  return files;
}

void open_input(RunContext& run) {
  const Opening opening = open_input_file(run.input_name, guarded(run, {}));
  if (opening.failure) {
    fail(run, Action::open, input_file(run), *opening.failure);
  }
  run.input = opening.file;
}

// The output is checked against the input when it is opened: under another
// name, emptying it would lose the input before a byte is read.
void open_output(RunContext& run) {
  const Opening opening = open_written_file(
      run.output_name, guarded(run, {{&run.input.identity, "input"}}));
  if (opening.failure) {
    fail(run, Action::open, output_file(run), *opening.failure);
  }
  run.output = opening.file;
}

// A prompt without a line end must reach the screen before the answer is
// awaited, whatever the buffering of standard output.
void prompt(RunContext& run, const char* text) {
  say(run, text);
  hand_on_dialogue(run);
}

// Why an answer could not be read, taken right after the attempt.
Failure answer_failure() {
  if (std::ferror(stdin)) {
    return Failure{system_reason(errno)};
  }
  if (std::feof(stdin)) {
    return Failure{ANSWERS_ENDED};
  }
  return Failure{NOT_A_NUMBER};
}

void ask_questions(RunContext& run) {
  prompt(run, VOLUME_PROMPT);
  const std::optional<float> factor = read_factor_answer(stdin);
  if (!factor) {
    fail(run, Action::read, "volume factor", answer_failure());
  }
  if (const std::optional<FloatingPointStop> stop = factor_stop(*factor)) {
    floating_point_stop(*stop);
  }
  run.settings.volume_factor = *factor;

  prompt(run, LIMIT_PROMPT);
  const std::optional<std::int16_t> limit = read_integer_answer(stdin);
  if (!limit) {
    fail(run, Action::read, "spike limit", answer_failure());
  }
  run.settings.spike_limit = *limit;

  prompt(run, LISTING_PROMPT);
  const std::optional<std::int16_t> listing = read_integer_answer(stdin);
  if (!listing) {
    fail(run, Action::read, "listing answer", answer_failure());
  }
  run.listing_answer = *listing;
}

bool listing_on(const RunContext& run) { return run.listing_answer == 1; }

// "list" will be emptied, so it may name neither the input (which would be
// lost) nor the output (whose bytes would become listing text).
void open_list(RunContext& run) {
  const Opening opening = open_written_file(
      LIST_FILE_NAME, guarded(run, {{&run.input.identity, "input"},
                                    {&run.output.identity, "output"}}));
  if (opening.failure) {
    fail(run, Action::open, list_file(), *opening.failure);
  }
  run.list = opening.file;
}

// Takes `step` to the output and, with the listing on, to "list"; a step
// that fails ends the run as a failure to `action` that file.
template <typename Step>
void on_written_files(RunContext& run, Action action, Step step) {
  if (const std::optional<Failure> failed = step(run.output)) {
    fail(run, action, output_file(run), *failed);
  }
  if (run.list) {
    if (const std::optional<Failure> failed = step(*run.list)) {
      fail(run, action, list_file(), *failed);
    }
  }
}

// An existing output or "list" keeps what it holds until all three answers
// are in and every file of the run is open, so that a run stopped at a
// question, given no number or refused its "list" loses nothing.
void empty_written_files(RunContext& run) {
  on_written_files(run, Action::open,
                   [](RunFile& file) { return empty_written_file(file); });
}

void read_block(RunContext& run) {
  const Transfer got =
      read_fully(run.input, run.block.bytes.data(), BLOCK_SIZE);
  if (got.failure) {
    fail(run, Action::read, input_file(run), *got.failure);
  }
  run.block.count = got.count;
}

void write_block(RunContext& run) {
  if (const std::optional<Failure> failed =
          write_fully(run.output, run.block.bytes.data(), run.block.count)) {
    fail(run, Action::write, output_file(run), *failed);
  }
}

void list_block(RunContext& run) {
  if (const std::optional<Failure> failed =
          write_listing(*run.list, run.block)) {
    fail(run, Action::write, list_file(), *failed);
  }
}

// Hands the progress on when it is due, and always before a read or a write
// that may wait, so that the message saying what is awaited is there to be
// seen.
void flush_progress(RunContext& run, bool may_wait) {
  const auto now = std::chrono::steady_clock::now();
  if (may_wait || now - run.last_flush >= PROGRESS_INTERVAL) {
    hand_on_dialogue(run);
    run.last_flush = now;
  }
}

void process_block(RunContext& run) {
  say(run,
      "Reading input file at byte " + std::to_string(run.byte_total) + "\n");
  flush_progress(run, read_may_wait(run.input.identity));
  read_block(run);
  run.last_block = run.block.count != BLOCK_SIZE;
  say(run, "Read " + std::to_string(run.block.count) +
               " bytes, now modifying data...\n");
  if (const std::optional<FloatingPointStop> stop =
          filter_block(run.block, run.settings, run.state)) {
    floating_point_stop(*stop);
  }
  say(run, "Writing output file ...\n");
  flush_progress(run, write_may_wait(run.output.identity));
  write_block(run);
  if (run.list) {
    list_block(run);
  }
  run.byte_total += run.block.count;
}

// A failing close (as a network file system may report a deferred write
// error) means the file is not complete: a failed write. The input was only
// read, so its close loses nothing.
void close_files(RunContext& run) {
  close_file(run.input);
  on_written_files(run, Action::write,
                   [](RunFile& file) { return close_file(file); });
}

// The output and the listing are whole by now; a dialogue that standard
// output could not take is still a failure, told where it can be. A reader
// that went away is not: the dialogue is commentary, the file the product.
int finish_dialogue(RunContext& run) {
  hand_on_dialogue(run);
  if (!dialogue_lost(run)) {
    return 0;
  }
  tell_standard_error("plim: cannot write standard output: " +
                      system_reason(run.dialogue_error) + "\n");
  return 1;
}

// What `plim --help` prints: the command, its three questions as they are
// asked, and where the names of files that look like options go.
std::string help_text() {
  return std::string(
             "Usage: plim INFILE OUTFILE\n"
             "Filters INFILE, raw 8-bit unsigned samples (128 = "
             "zero), into OUTFILE,\n"
             "after three questions answered on standard input:\n"
             "  ") +
         VOLUME_PROMPT +
         "a number; 1 keeps the loudness\n"
         "  " +
         LIMIT_PROMPT +
         "a whole number\n"
         "  Would you like a data listing (type 1 for yes)?  "
         "1 writes the file \"list\"\n"
         "Each sample is scaled by the factor and kept within the limit of "
         "the average\n"
         "of its two neighbours. A file named --help is reached as "
         "./--help.\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n";
}

std::string version_text() {
  return "plim " PLIM_VERSION
         "\nCopyright 2026 the plim developers, MIT licence.\n";
}

// `plim --help` and `plim --version`, as the only argument, answer on
// standard output and end the run well; any other single word is a missing
// file name.
std::optional<std::string> information_asked(
    const std::vector<std::string>& words) {
  if (words.size() != 2) return std::nullopt;
  if (words[1] == "--help") return help_text();
  if (words[1] == "--version") return version_text();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  RunContext run;
  if (const std::optional<std::string> problem =
          prepare_standard_streams(run.standard)) {
    return fail_start(*problem);
  }
  std::setvbuf(stdout, nullptr, _IOFBF, STDOUT_BUFFER_SIZE);

  const std::vector<std::string> words = command_words(argc, argv);
  if (const std::optional<std::string> text = information_asked(words)) {
    std::fputs(text->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (words.size() < 3) {
    std::fputs("Program format: PLIM infile outfile", stdout);
    return 1;
  }
  if (words.size() > 3) {
    tell_extra_arguments(words);
  }
  run.input_name = words[1].c_str();
  run.output_name = words[2].c_str();
  open_input(run);
  open_output(run);

  ask_questions(run);
  if (listing_on(run)) {
    open_list(run);
  }
  empty_written_files(run);
  run.last_flush = std::chrono::steady_clock::now();

  while (!run.last_block) {
    process_block(run);
  }
  close_files(run);
  return finish_dialogue(run);
}
