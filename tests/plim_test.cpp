// End-to-end tests: run the built plim in a fresh folder with answers on
// standard input, and check standard output, standard error, the exit status
// and the files left behind, exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "block_filter.h"
#include "reference_filter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The program under test may be a Windows plim.exe run under Wine. Its text
// (the dialogue, standard error, the listing) then ends its lines in CR LF,
// the system's reasons are in Wine's words, and what needs a feature that
// only POSIX systems have is skipped, saying so.
constexpr bool ON_WINDOWS = PLIM_TESTED_ON_WINDOWS;

std::string reason(const char* posix, const char* windows) {
  return ON_WINDOWS ? windows : posix;
}

#define SKIP_ON_WINDOWS(what) \
  if (ON_WINDOWS) GTEST_SKIP() << "not on Windows: needs " << what

// Text as plim wrote it, with the line ends read as LF: on Windows, every
// line must end in CR LF.
const std::string NULL_DEVICE = ON_WINDOWS ? "NUL" : "/dev/null";

// Whether the case `what` of a table is skipped because it needs what
// Windows lacks; says so when it is.
bool skipped_on_windows(const char* what, const char* posix_only) {
  if (!ON_WINDOWS || posix_only == nullptr) return false;
  std::cout << "[ SKIPPED  ] " << what << ": not on Windows: needs "
            << posix_only << "\n";
  return true;
}

std::string from_text(const std::string& text) {
  if (!ON_WINDOWS) return text;
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      ADD_FAILURE() << "a line ends in LF alone at byte " << i;
    }
    lines += text[i];
  }
  return lines;
}

const std::string PROMPTS =
    "Enter volume factor:  "
    "Enter spike limit (0=smoothest, 255=spikiest):  "
    "Would you like a data listing (type 1 for yes)?\n"
    "(file is 12 times the size of the input file.) ";

std::string reading(std::uint64_t at) {
  return "Reading input file at byte " + std::to_string(at) + "\n";
}

std::string read_and_write(std::size_t count) {
  return "Read " + std::to_string(count) +
         " bytes, now modifying data...\nWriting output file ...\n";
}

// The three messages of every block of a completed run over `size` bytes.
std::string block_dialogue(std::size_t size) {
  std::string text;
  std::size_t at = 0;
  for (;;) {
    const std::size_t count = std::min(BLOCK_SIZE, size - at);
    text += reading(at) + read_and_write(count);
    at += count;
    if (count != BLOCK_SIZE) return text;
  }
}

// The listing of a filtered file: "index value" per byte, the index
// restarting in every block.
std::string listing(const Bytes& filtered) {
  std::string text;
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    text += std::to_string(i % BLOCK_SIZE) + " " + std::to_string(filtered[i]) +
            "\n";
  }
  return text;
}

Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

class PlimRun : public testing::Test {
 public:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "plim-test-XXXXXX");
    ASSERT_NE(nullptr, mkdtemp(name.data()));
    root_ = name;
    // Open to every user, so a run as an unprivileged user can work here.
    fs::permissions(root_, fs::perms::all);
    empty_dir();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes dir() a new, empty folder that every user may write in.
  void empty_dir() const {
    fs::remove_all(dir());
    fs::create_directory(dir());
    fs::permissions(dir(), fs::perms::all);
  }

  // The folder plim runs in; "list" lands here.
  fs::path dir() const { return root_ / "run"; }
  std::string path(const std::string& name) const { return dir() / name; }

  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream file(path(name), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::string text(const fs::path& p) const {
    std::ifstream file(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  // A text file of plim's, its line ends read as LF.
  std::string text_file(const std::string& name) const {
    return from_text(text(path(name)));
  }
  Bytes bytes(const std::string& name) const {
    const std::string t = text(path(name));
    return Bytes(t.begin(), t.end());
  }
  void link_list_to_dev_full() const {
    fs::create_symlink("/dev/full", path("list"));
  }
  bool exists(const std::string& name) const {
    return fs::exists(fs::symlink_status(path(name)));
  }

  // Runs `launcher plim args` in dir() with `answers` on standard input.
  RunResult run(const std::string& args, const std::string& answers,
                const std::string& launcher = "") const {
    std::ofstream(root_ / "answers", std::ios::binary) << answers;
    const std::string command = "cd '" + dir().string() + "' && " + launcher +
                                " '" + program_ + "' " + args + " < '" +
                                (root_ / "answers").string() + "' > '" +
                                (root_ / "stdout").string() + "' 2> '" +
                                (root_ / "stderr").string() + "'";
    const int wait_status = std::system(command.c_str());
    RunResult result;
    result.out = from_text(text(root_ / "stdout"));
    result.err = from_text(text(root_ / "stderr"));
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
  }

  // Runs a shell script in dir(), with the program's path in $PLIM. The
  // script may call `await TEXT FILE`, which waits up to 20 seconds for
  // TEXT to appear in FILE, as a run's progress or prompt.
  void run_script(const std::string& script) const {
    std::ofstream(path("script.sh")) << R"sh(await() {
  for i in $(seq 400); do
    grep -q "$1" "$2" 2> /dev/null && return 0
    sleep 0.05
  done
  return 1
}
)sh" << script;
    const std::string command = "cd '" + dir().string() + "' && PLIM='" +
                                PLIM_BINARY + "' sh script.sh";
    if (std::system(command.c_str()) == -1) {
      ADD_FAILURE() << "no shell to run the script";
    }
  }

  // Runs the script `meanwhile` while a first run, plim with `args` (its
  // dialogue in a.out, its standard error in a.err), waits at its first
  // question with its files open; then gives the first run `answers` and
  // waits for it. `before` runs first; the runs of `meanwhile` may take
  // their answers from answers-b ("1 0 0").
  void run_while_one_waits(const std::string& args,
                           const std::string& meanwhile,
                           const std::string& answers,
                           const std::string& before = "") const {
    run_script(before + R"sh(
mkfifo answers
printf '1 0 0' > answers-b
timeout 20 "$PLIM" )sh" +
               args +
               R"sh( < answers > a.out 2> a.err &
exec 3> answers
await 'factor' a.out
)sh" + meanwhile +
               "printf '" + answers + "' >&3\nexec 3>&-\nwait\n");
  }

  // Starts a writer that sends the file `from` into the FIFO `fifo` once a
  // reader opens it, and does not wait for it.
  void feed_fifo_in_background(const std::string& fifo,
                               const std::string& from) const {
    run_script("cat < " + from + " > " + fifo + " &");
  }

  fs::path root_;
  std::string program_ = PLIM_BINARY;
};

// ---- completed runs ----

TEST_F(PlimRun, BlockBoundaries) {
  const std::size_t sizes[] = {
      0,      // one empty block
      1,      // a lone byte, its own reference
      19999,  // one short block
      20000,  // a full block, then an empty one
      20001,  // a full block and one byte
      40001,  // 20000, 20000, 1
      70000,  // past 65535 bytes: the fourth message is at byte 60000
  };
  for (std::size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const Bytes input = random_bytes(size, static_cast<unsigned>(size));
    write("in", input);
    const RunResult r = run("in out", "0.7\n10\n1\n");
    const Bytes want = reference_file(input, 0.7f, 10, BLOCK_SIZE).bytes;
    EXPECT_EQ(PROMPTS + block_dialogue(size), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(want, bytes("out"));
    EXPECT_EQ(listing(want), text_file("list"));
  }
}

TEST_F(PlimRun, AnswerForms) {
  const struct {
    const char* answers;
    float factor;
    int limit;
    bool listing;
  } cases[] = {
      {"1\n0x10\n0\n", 1.0f, 16, false},    // hexadecimal after 0x
      {"1\n010\n0\n", 1.0f, 8, false},      // octal after a leading 0
      {"1\n08\n", 1.0f, 0, false},          // "0" is read, "8" answers next
      {"1\n65535\n0\n", 1.0f, -1, false},   // the low 16 bits: -1
      {"1\n-0x10\n0\n", 1.0f, -16, false},  // signed hexadecimal
      {"1 10 1", 1.0f, 10, true},           // all on one line, no line end
      {" \n\t 0.7 \n\n 255\n1\n", 0.7f, 255, true},  // white space skipped
      {"1\n10\n65537\n", 1.0f, 10, true},  // 65537 keeps 1: listing on
      {"1\n10\n2\n", 1.0f, 10, false},     // 2 means no listing
      {"1\n10\n-1\n", 1.0f, 10, false},
      {"2.5e-1\n30\n0\n", 0.25f, 30, false},    // exponent form
      {"0x1.8p1\n255\n0\n", 3.0f, 255, false},  // hexadecimal float
      {"-1\n255\n0\n", -1.0f, 255, false},      // a negative factor mirrors
      {"1e-50\n255\n0\n", 0.0f, 255, false},    // underflow: the factor is 0
      {"1e-40\n255\n0\n", 1e-40f, 255, false},  // a denormal factor
      {"1\n99999999999999999999\n0\n", 1.0f, -1, false},  // clamps to 2^63-1
      {"1\n-99999999999999999999\n0\n", 1.0f, 0, false},  // clamps to -2^63
      {"1\n4294967306\n0\n", 1.0f, 10, false},            // 2^32 + 10 keeps 10
      {"0.7\r\n10\r\n1\r\n", 0.7f, 10, true},             // CR LF line ends
  };
  const Bytes input = random_bytes(300, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    write("in", input);
    fs::remove(path("list"));
    const RunResult r = run("in out", c.answers);
    const Bytes want =
        reference_file(input, c.factor, c.limit, BLOCK_SIZE).bytes;
    EXPECT_EQ(PROMPTS + block_dialogue(input.size()), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(want, bytes("out"));
    EXPECT_EQ(c.listing, exists("list"));
    if (c.listing) {
      EXPECT_EQ(listing(want), text_file("list"));
    }
  }
}

// The byte total is 64-bit: past 2^31 the messages go on counting up.
// A sparse input costs no disk.
TEST_F(PlimRun, ByteTotalPastTwoGiB) {
  const std::uintmax_t size = (std::uintmax_t{1} << 31) + 20001;
  { std::ofstream(path("in"), std::ios::binary); }
  fs::resize_file(path("in"), size);
  const RunResult r = run("in " + NULL_DEVICE, "1\n255\n0\n");
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(r.out == PROMPTS + block_dialogue(size))
      << "last messages: " << r.out.substr(r.out.size() - 200);
}

TEST_F(PlimRun, OutputReplacesAnExistingFileAndFurtherArgumentsAreTold) {
  write("in", {128, 138, 128});
  write("out", random_bytes(50000, 1));
  const RunResult r = run("in out extra 'two words'", "1\n0\n0\n");
  EXPECT_EQ(PROMPTS + block_dialogue(3), r.out);
  EXPECT_EQ("plim: ignoring extra arguments: extra two words\n", r.err);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ((Bytes{133, 128, 128}), bytes("out"));
}

TEST_F(PlimRun, ListingAnswerOtherThanOneLeavesAnExistingListAlone) {
  write("in", {128, 138, 128});
  write("list", {'o', 'l', 'd'});
  EXPECT_EQ(0, run("in out", "1\n0\n0\n").status);
  EXPECT_EQ("old", text_file("list"));
}

TEST_F(PlimRun, SameDeviceAsInputAndOutputIsAllowed) {
  // Opening the null device for writing empties nothing, so nothing can be
  // lost.
  const RunResult r = run(NULL_DEVICE + " " + NULL_DEVICE, "1\n0\n0\n");
  EXPECT_EQ(PROMPTS + block_dialogue(0), r.out);
  EXPECT_EQ(0, r.status);
}

TEST_F(PlimRun, NanFactorOnAnEmptyFileCompletes) {
  write("in", {});
  const RunResult r = run("in out", "nan\n0\n0\n");
  EXPECT_EQ(PROMPTS + block_dialogue(0), r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
}

// ---- stopped runs ----

struct Failure {
  const char* what;
  std::function<void(PlimRun&)> setup;
  std::string args;
  std::string answers;
  std::string out;  // exact standard output
  std::string err;  // exact standard error
  int status;
  std::optional<Bytes> output;  // what the output holds after; none: absent
  std::string launcher = "";    // what plim is started under
  const char* output_file = "out";
  // What the case needs that Windows lacks; it is then skipped there.
  const char* posix_only = nullptr;
};

// A case that needs what Windows lacks.
Failure posix_only(const char* needs, Failure failure) {
  failure.posix_only = needs;
  return failure;
}

const Bytes SMALL = {128, 138, 128};

class PlimFailure : public PlimRun {
 public:
  void check(const Failure& f) {
    if (skipped_on_windows(f.what, f.posix_only)) return;
    SCOPED_TRACE(f.what);
    empty_dir();
    write("in", SMALL);
    if (f.setup) f.setup(*this);
    const std::map<std::string, Bytes> before = regular_files();
    const RunResult r = run(f.args, f.answers, f.launcher);
    EXPECT_EQ(f.out, r.out);
    EXPECT_EQ(f.err, r.err);
    EXPECT_EQ(f.status, r.status);
    if (f.output) {
      EXPECT_EQ(*f.output, bytes(f.output_file));
    } else {
      EXPECT_FALSE(exists(f.output_file));
    }
    for (const auto& [name, contents] : before) {
      EXPECT_EQ(contents, bytes(name))
          << name << ": a file that was there before the run is never changed";
    }
  }

  // The regular files in dir(), not those behind symbolic links, by name.
  std::map<std::string, Bytes> regular_files() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(dir())) {
      if (entry.is_regular_file() && !entry.is_symlink()) {
        files[entry.path().filename()] = bytes(entry.path().filename());
      }
    }
    return files;
  }
};

// The line on standard error that says why a run failed, for a failure
// described as `what`: "open input file in", "read volume factor".
std::string why(const std::string& what, const std::string& reason) {
  return "plim: cannot " + what + ": " + reason + "\n";
}

TEST_F(PlimFailure, ArgumentsAndFiles) {
  const std::string usage = "Program format: PLIM infile outfile";
  const Failure failures[] = {
      {"no arguments", {}, "", "", usage, "", 1, std::nullopt},
      {"no output name", {}, "in", "", usage, "", 1, std::nullopt},
      {"missing input",
       {},
       "nosuch out",
       "",
       "error on opening input file nosuch\n",
       why("open input file nosuch",
           reason("No such file or directory", "File not found")),
       1,
       std::nullopt},
      {"input is a folder",
       [](PlimRun& t) { fs::create_directory(t.path("d")); }, "d out", "",
       "error on opening input file d\n",
       why("open input file d", "Is a directory"), 1, std::nullopt},
      {"input behind a name that is not a folder",
       {},
       "in/x out",
       "",
       "error on opening input file in/x\n",
       why("open input file in/x", reason("Not a directory", "Path not found")),
       1,
       std::nullopt},
      {"output folder missing",
       {},
       "in nodir/out",
       "",
       "error on opening output file nodir/out\n",
       why("open output file nodir/out",
           reason("No such file or directory", "Path not found")),
       1,
       std::nullopt},
      {"list is a folder",
       [](PlimRun& t) { fs::create_directory(t.path("list")); }, "in out",
       "1\n0\n1\n", PROMPTS + "error on opening list file list\n",
       why("open list file list", "Is a directory"), 1, Bytes{}},
  };
  for (const Failure& f : failures) check(f);
}

// `--help` and `--version` answer only as the one argument; any other lone
// word is a missing file name, and a file with such a name is still reached
// by a path.
TEST_F(PlimRun, HelpAndVersion) {
  const std::string usage = "Program format: PLIM infile outfile";
  const std::string version = std::string("plim ") + PLIM_VERSION + "\n";
  struct Case {
    const char* args;
    int status;
    std::vector<std::string> shown;  // each appears on standard output
    bool exact = false;              // standard output is shown[0] alone
  };
  const Case cases[] = {
      {"--help",
       0,
       {"Usage: plim INFILE OUTFILE\n", "Enter volume factor:  ",
        "Enter spike limit (0=smoothest, 255=spikiest):  ",
        "Would you like a data listing (type 1 for yes)?", "./--help",
        "--version"}},
      {"--version", 0, {version}},
      {"-h", 1, {usage}, true},
      {"--hel", 1, {usage}, true},
      {"--help=x", 1, {usage}, true},
      {"help", 1, {usage}, true},
      {"-", 1, {usage}, true},
      {"--help out", 1, {"error on opening input file --help\n"}, true},
      {"--version --help",
       1,
       {"error on opening input file --version\n"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    empty_dir();
    const RunResult r = run(c.args, "");
    EXPECT_EQ(c.status, r.status);
    if (c.exact) {
      EXPECT_EQ(c.shown[0], r.out);
    }
    for (const std::string& text : c.shown) {
      EXPECT_NE(std::string::npos, r.out.find(text)) << text;
    }
    if (c.status == 0) {
      EXPECT_EQ("", r.err);
      EXPECT_EQ(0u, r.out.find(c.shown[0]));
    }
    EXPECT_FALSE(exists("out"));
  }
  empty_dir();
  write("--help", SMALL);
  const RunResult r = run("./--help out", "1\n0\n0\n");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ((Bytes{133, 128, 128}), bytes("out"));
}

// Opening the output or "list" empties it, so neither may be another name for
// a file of the run that holds data, nor for a file that a standard stream
// reads the answers from or writes the dialogue to. Each refusal comes before
// the refused file is emptied.
TEST_F(PlimFailure, FilesNamingOneAnotherAreRefused) {
  // The refusal of `file` ("output file out"), on both streams.
  const auto refused = [](const std::string& file, const std::string& reason) {
    return std::pair{"error on opening " + file + ": " + reason + "\n",
                     why("open " + file, reason)};
  };
  const auto [list_is_input, list_is_input_err] =
      refused("list file list", "same file as input");
  const auto [list_is_output, list_is_output_err] =
      refused("list file list", "same file as output");
  const auto copy_in_to_list = [](PlimRun& t) {
    fs::copy_file(t.path("in"), t.path("list"));
  };
  const auto link_list_to = [](const char* target) {
    return [target](PlimRun& t) { fs::create_symlink(target, t.path("list")); };
  };
  // `args` is "INPUT OUTPUT"; the output, when there is one after the run,
  // holds `output`.
  const auto output_refusal = [&](const char* what, const std::string& args,
                                  const std::string& reason,
                                  std::function<void(PlimRun&)> setup = {},
                                  std::optional<Bytes> output = {}) {
    const auto [out, err] =
        refused("output file " + args.substr(args.find(' ') + 1), reason);
    return Failure{what, setup, args, "1 0 0", out, err, 1, output};
  };
  const auto input_refusal = [&](const char* what, const char* args,
                                 const std::string& reason) {
    const std::string input =
        std::string(args).substr(0, std::string(args).find(' '));
    const auto [out, err] = refused("input file " + input, reason);
    return Failure{what, {}, args, "1 0 0", out, err, 1, std::nullopt};
  };
  const auto list_refusal = [&](const char* what, const char* target,
                                const std::string& reason) {
    const auto [out, err] = refused("list file list", reason);
    return Failure{
        what,   link_list_to(target), "in out", "1 0 1", PROMPTS + out, err, 1,
        Bytes{}};
  };
  const Failure failures[] = {
      output_refusal("the same name", "in in", "same file as input"),
      output_refusal("another spelling", "in ./in", "same file as input"),
      output_refusal(
          "a hard link", "in out", "same file as input",
          [](PlimRun& t) { fs::create_hard_link(t.path("in"), t.path("out")); },
          SMALL),
      output_refusal(
          "a symbolic link", "in out", "same file as input",
          [](PlimRun& t) { fs::create_symlink("in", t.path("out")); }, SMALL),
      output_refusal("a FIFO as input and output", "fifo fifo",
                     "same file as input",
                     [](PlimRun& t) {
                       ASSERT_EQ(0, mkfifo(t.path("fifo").c_str(), 0666));
                       t.feed_fifo_in_background("fifo", "in");
                     }),
      {"the input is called list", copy_in_to_list, "list out", "1\n0\n1\n",
       PROMPTS + list_is_input, list_is_input_err, 1, Bytes{}},
      {"list is a hard link to the input",
       [](PlimRun& t) { fs::create_hard_link(t.path("in"), t.path("list")); },
       "in out", "1\n0\n1\n", PROMPTS + list_is_input, list_is_input_err, 1,
       Bytes{}},
      list_refusal("list is a symbolic link to the input", "in",
                   "same file as input"),
      {"the output is called list",
       {},
       "in list",
       "1\n0\n1\n",
       PROMPTS + list_is_output,
       list_is_output_err,
       1,
       Bytes{},
       "",
       "list"},
      list_refusal("list is a symbolic link to the output", "out",
                   "same file as output"),
      // The answers come from ../answers; the dialogue goes to ../stdout and
      // standard error to ../stderr.
      input_refusal("the input is standard input", "../answers out",
                    "same file as standard input"),
      posix_only("/dev/stdout", input_refusal("the input is standard output",
                                              "/dev/stdout out",
                                              "same file as standard output")),
      posix_only("/dev/stderr",
                 input_refusal("the input is standard error", "/dev/stderr out",
                               "same file as standard error")),
      // The refused output is the answers' file, untouched.
      {"the output is standard input",
       {},
       "in ../answers",
       "1 0 0",
       refused("output file ../answers", "same file as standard input").first,
       refused("output file ../answers", "same file as standard input").second,
       1,
       Bytes{'1', ' ', '0', ' ', '0'},
       "",
       "../answers"},
      posix_only("/dev/stdout", output_refusal("the output is standard output",
                                               "in /dev/stdout",
                                               "same file as standard output")),
      posix_only("/dev/stderr", output_refusal("the output is standard error",
                                               "in /dev/stderr",
                                               "same file as standard error")),
      list_refusal("list is standard input", "../answers",
                   "same file as standard input"),
      list_refusal("list is standard output", "../stdout",
                   "same file as standard output"),
      list_refusal("list is standard error", "../stderr",
                   "same file as standard error"),
      {"the input called list, the listing off: a normal run", copy_in_to_list,
       "list out", "1\n0\n0\n", PROMPTS + block_dialogue(3), "", 0,
       Bytes{133, 128, 128}},
      {"the output called list, the listing off: a normal run",
       {},
       "in list",
       "1\n0\n0\n",
       PROMPTS + block_dialogue(3),
       "",
       0,
       Bytes{133, 128, 128},
       "",
       "list"},
  };
  for (const Failure& f : failures) check(f);
}

// A run that stops at a question, or is given no number, leaves an
// existing output as it was: it is emptied only once all three answers are
// in. A new output is left empty.
TEST_F(PlimFailure, Answers) {
  const std::string p1 = "Enter volume factor:  ";
  const std::string p2 = "Enter spike limit (0=smoothest, 255=spikiest):  ";
  const std::string overflow = "Floating point error: Overflow.";
  const std::string ended = "standard input ended before the answer";
  const std::string word = "not a number";
  const auto refused = [&](const char* what, const char* answers,
                           const std::string& asked, const char* question,
                           const std::string& reason) {
    return Failure{what,
                   {},
                   "in out",
                   answers,
                   asked + "error on reading " + question + "\n",
                   why(std::string("read ") + question, reason),
                   1,
                   Bytes{}};
  };
  const auto stopped = [&](const char* what, const char* answers) {
    return Failure{what, {}, "in out", answers, p1, overflow, 3, Bytes{}};
  };
  const Failure failures[] = {
      refused("no answers at all", "", p1, "volume factor", ended),
      refused("a word for the factor", "loud\n", p1, "volume factor", word),
      refused("a lone sign", "-\n", p1, "volume factor", word),
      refused("no spike limit", "1\n", p1 + p2, "spike limit", ended),
      refused("a word for the limit", "1\nten\n", p1 + p2, "spike limit", word),
      refused("no listing answer", "1\n2\n", PROMPTS, "listing answer", ended),
      refused("a word for the listing answer", "1 2 yes\n", PROMPTS,
              "listing answer", word),
      stopped("factor too large for single precision", "1e39\n"),
      stopped("negative factor too large", "-1e39\n"),
      stopped("infinity", "inf\n"),
      stopped("negative infinity spelt out", "-Infinity\n"),
  };
  const Bytes old = random_bytes(30000, 19);
  for (Failure f : failures) {
    check(f);
    f.setup = [&](PlimRun& t) { t.write("out", old); };
    f.output = old;
    check(f);
  }
  check(Failure{"extra names told, then no answer",
                [&](PlimRun& t) { t.write("out", old); }, "in out c.u8 d.u8",
                "", p1 + "error on reading volume factor\n",
                "plim: ignoring extra arguments: c.u8 d.u8\n" +
                    why("read volume factor", ended),
                1, old});
  check(Failure{"list refused: the output is kept",
                [&](PlimRun& t) {
                  t.write("out", old);
                  fs::create_directory(t.path("list"));
                },
                "in out", "1 0 1",
                PROMPTS + "error on opening list file list\n",
                why("open list file list", "Is a directory"), 1, old});
}

// Stopped by a signal at any of the three questions, a run leaves an
// existing output byte for byte as it was. A shell starts a command in the
// background with SIGINT ignored, so the run is given its default back.
TEST_F(PlimRun, SignalAtAQuestionKeepsTheOutput) {
  SKIP_ON_WINDOWS("POSIX signals");
  const Bytes old = random_bytes(30000, 20);
  const struct {
    const char* given;   // the answers given before the signal
    const char* prompt;  // the prompt awaited
    std::string shown;   // the dialogue by then
  } questions[] = {
      {"", "factor", "Enter volume factor:  "},
      {"1 ", "spike limit",
       "Enter volume factor:  Enter spike limit (0=smoothest, "
       "255=spikiest):  "},
      {"1 10 ", "12 times", PROMPTS},
  };
  const struct {
    const char* name;
    const char* status;
  } signals[] = {{"INT", "130\n"}, {"TERM", "143\n"}};
  for (const auto& q : questions) {
    for (const auto& sig : signals) {
      SCOPED_TRACE(std::string(sig.name) + " at: " + q.prompt);
      empty_dir();
      write("in", SMALL);
      write("out", old);
      run_script(std::string("given='") + q.given + "' prompt='" + q.prompt +
                 "' sig=" + sig.name + R"sh(
mkfifo answers
env --default-signal="$sig" "$PLIM" in out < answers > stdout 2> stderr &
pid=$!
exec 3> answers
printf '%s' "$given" >&3
await "$prompt" stdout
kill -s "$sig" $pid
exec 3>&-
wait $pid
echo $? > status
)sh");
      EXPECT_EQ(sig.status, text(path("status")));
      EXPECT_EQ(q.shown, text_file("stdout"));
      EXPECT_EQ("", text_file("stderr"));
      EXPECT_EQ(old, bytes("out"));
    }
  }
}

TEST_F(PlimFailure, DomainErrorsKeepTheBlocksAlreadyWritten) {
  const std::string domain = "Floating point error: Domain.";
  const Bytes zeros(BLOCK_SIZE, 128);
  Bytes two_blocks(BLOCK_SIZE + 3, 128);
  two_blocks[BLOCK_SIZE + 1] = 136;  // 2^60 * 8 = 2^63
  const Failure failures[] = {
      {"nan: every product is outside the range",
       {},
       "in out",
       "nan\n0\n0\n",
       PROMPTS + reading(0) + "Read 3 bytes, now modifying data...\n",
       domain,
       3,
       Bytes{}},
      {"2^60 in the second block",
       [&](PlimRun& t) { t.write("big", two_blocks); }, "big out",
       "0x1p60\n255\n0\n",
       PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) + reading(BLOCK_SIZE) +
           "Read 3 bytes, now modifying data...\n",
       domain, 3, zeros},
  };
  for (const Failure& f : failures) check(f);
}

// Under Wine, /dev/full and /proc/self/mem are reached through its drive Z:
// and fail as they do on Linux, in Windows' terms.
TEST_F(PlimFailure, ReadAndWriteErrors) {
  const std::string disk_full = reason("No space left on device", "Disk full");
  const Bytes big = random_bytes(25000, 3);
  const Bytes big_out = reference_file(big, 1.0f, 0, BLOCK_SIZE).bytes;
  const Bytes first_block(big_out.begin(), big_out.begin() + BLOCK_SIZE);
  const std::string full_output = why("write output file /dev/full", disk_full);
  const std::string full_list = why("write list file list", disk_full);
  const Failure failures[] = {
      {"reading the input fails",
       {},
       "/proc/self/mem out",
       "1\n0\n0\n",
       PROMPTS + reading(0) + "error on reading input file /proc/self/mem\n",
       why("read input file /proc/self/mem",
           reason("Input/output error", "Not ready")),
       1,
       Bytes{}},
      {"output of one short block on a full disk",
       {},
       "in /dev/full",
       "1\n0\n0\n",
       PROMPTS + block_dialogue(3) + "error on writing output file /dev/full\n",
       full_output,
       1,
       std::nullopt},
      {"output of two blocks on a full disk: stops at the first",
       [&](PlimRun& t) { t.write("big", big); }, "big /dev/full", "1\n0\n0\n",
       PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
           "error on writing output file /dev/full\n",
       full_output, 1, std::nullopt},
      {"list of one short block on a full disk",
       [](PlimRun& t) { t.link_list_to_dev_full(); }, "in out", "1\n0\n1\n",
       PROMPTS + block_dialogue(3) + "error on writing list file list\n",
       full_list, 1, Bytes{133, 128, 128}},
      {"list of two blocks on a full disk: stops at the first",
       [&](PlimRun& t) {
         t.write("big", big);
         t.link_list_to_dev_full();
       },
       "big out", "1\n0\n1\n",
       PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
           "error on writing list file list\n",
       full_list, 1, first_block},
      // Root is bound by a file-size limit too.
      posix_only(
          "prlimit",
          {"the output cut by a file-size limit",
           [&](PlimRun& t) { t.write("big", big); }, "big out", "1\n0\n0\n",
           PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
               reading(BLOCK_SIZE) + read_and_write(big.size() - BLOCK_SIZE) +
               "error on writing output file out\n",
           why("write output file out", "File too large"), 1,
           Bytes(big_out.begin(), big_out.begin() + 21000),
           "prlimit --fsize=21000"}),
      posix_only("prlimit", {"list cut by a file-size limit",
                             [&](PlimRun& t) { t.write("big", big); },
                             "big out", "1\n0\n1\n",
                             PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
                                 "error on writing list file list\n",
                             why("write list file list", "File too large"), 1,
                             first_block, "prlimit --fsize=30000"}),
  };
  for (const Failure& f : failures) check(f);
}

// Root may open any file whatever its mode, so these runs are made as the
// unprivileged user "nobody" with setpriv; as another user the modes alone
// are enough. The program is copied into the test's own folder first, since
// the build folder may lie where that user cannot reach; a cross-built
// program runs under its emulator, started directly.
class PlimUnprivileged : public PlimRun {
 public:
  std::string launcher() {
    if (geteuid() != 0) return "";
    if (std::system("command -v setpriv > /dev/null") != 0) {
      ADD_FAILURE() << "setpriv (util-linux) is needed to drop root here";
    }
    const fs::path copy = root_ / "plim";
    fs::copy_file(PLIM_PROGRAM, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::all);
    program_ = copy;
    return "setpriv --reuid=65534 --regid=65534 --clear-groups " PLIM_EMULATOR;
  }
};

TEST_F(PlimUnprivileged, FileModesAreHonoured) {
  SKIP_ON_WINDOWS("setpriv to drop root, and POSIX file modes");
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms read_write = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::group_write |
                               fs::perms::others_read | fs::perms::others_write;
  const struct {
    const char* what;
    fs::perms input_mode;
    const char* args;
    std::string out;
    std::string err;
  } cases[] = {
      {"a read-only input is refused: it is opened for update", read_only,
       "in out", "error on opening input file in\n",
       why("open input file in",
           "Permission denied (plim opens its input for reading and writing)")},
      {"an output folder that cannot be written", read_write, "in locked/out",
       "error on opening output file locked/out\n",
       why("open output file locked/out", "Permission denied")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("in", SMALL);
    fs::permissions(path("in"), c.input_mode);
    fs::create_directories(path("locked"));
    fs::permissions(path("locked"), read_only | fs::perms::owner_exec |
                                        fs::perms::group_exec |
                                        fs::perms::others_exec);
    const RunResult r = run(c.args, "1\n0\n0\n", launcher());
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(exists("out"));
    EXPECT_FALSE(exists("locked/out"));
    EXPECT_EQ(SMALL, bytes("in"));
  }
}

// Closed, full or vanishing standard streams: the run still ends in a defined
// way, the dialogue never lands in the files, and a failure is told where it
// can be.
TEST_F(PlimRun, StandardStreams) {
  const Bytes input = random_bytes(50000, 11);
  const Bytes filtered = reference_file(input, 0.7f, 10, BLOCK_SIZE).bytes;
  const struct {
    const char* what;
    std::string answers;
    std::string script;  // runs in dir(); $PLIM is the program
    std::string status;  // what the script leaves in "status"
    std::string out;     // what it leaves in "stdout"
    std::string err;     // what it leaves in "stderr"
    Bytes output;        // what is left in "out"
    // What the case needs that Windows lacks; it is then skipped there.
    const char* posix_only = nullptr;
  } cases[] = {
      {"standard input closed: no answer", "",
       "$PLIM in out <&- > stdout 2> stderr; echo $? > status", "1\n",
       "Enter volume factor:  error on reading volume factor\n",
       why("read volume factor", "standard input ended before the answer"),
       Bytes{}, "a closed descriptor, where Wine opens files of its own"},
      {"standard output closed: the run completes", "0.7\n10\n0\n",
       "$PLIM in out < answers >&- 2> stderr; echo $? > status; : > stdout",
       "0\n", "", "", filtered,
       "a closed descriptor, where Wine opens files of its own"},
      {"standard error closed: the overflow still ends the run", "1e39\n",
       "$PLIM in out < answers > stdout 2>&-; echo $? > status; : > stderr",
       "3\n", "Enter volume factor:  ", "", Bytes{},
       "a closed descriptor, where Wine opens files of its own"},
      {"the reader of the dialogue stops after 10 bytes", "0.7\n10\n0\n",
       "{ $PLIM in out < answers 2> stderr; echo $? > status; } | "
       "head -c 10 > stdout",
       "0\n", "Enter volu", "", filtered},
      {"standard output on a full disk: the output whole, then status 1",
       "0.7\n10\n0\n",
       "$PLIM in out < answers > /dev/full 2> stderr; echo $? > status; "
       ": > stdout",
       "1\n", "", why("write standard output", "No space left on device"),
       filtered},
      {"the output and standard output on a full disk: told on standard error",
       "0.7\n10\n0\n",
       "$PLIM in /dev/full < answers > /dev/full 2> stderr; echo $? > status; "
       ": > stdout",
       "1\n", "",
       why("write output file /dev/full",
           reason("No space left on device", "Disk full")),
       Bytes{}},
      {"standard error on a full disk: the dialogue still tells",
       "0.7\n10\n0\n",
       "$PLIM in /dev/full < answers > stdout 2> /dev/full; echo $? > status; "
       ": > stderr",
       "1\n",
       PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
           "error on writing output file /dev/full\n",
       "", Bytes{}},
  };
  for (const auto& c : cases) {
    if (skipped_on_windows(c.what, c.posix_only)) continue;
    SCOPED_TRACE(c.what);
    write("in", input);
    fs::remove(path("out"));
    std::ofstream(path("answers")) << c.answers;
    run_script(c.script);
    EXPECT_EQ(c.status, text(path("status")));
    EXPECT_EQ(c.out, text_file("stdout"));
    EXPECT_EQ(c.err, text_file("stderr"));
    EXPECT_EQ(c.output, bytes("out"));
    EXPECT_EQ(input, bytes("in")) << "no dialogue in the input";
  }
}

// A run killed in the middle keeps what it wrote: the input is a pipe that
// delivers three blocks and a part, so the run is sure to be waiting for the
// fourth block when it is killed.
TEST_F(PlimRun, KilledRunLeavesTheBlocksWrittenIntact) {
  const Bytes input = random_bytes(3 * BLOCK_SIZE + 5000, 12);
  write("data", input);
  const Bytes written(input.begin(), input.begin() + 3 * BLOCK_SIZE);
  const Bytes want = reference_file(written, 0.7f, 10, BLOCK_SIZE).bytes;
  run_script(R"sh(
mkfifo in
printf '0.7\n10\n0\n' > answers
"$PLIM" in out < answers > stdout &
pid=$!
exec 3> in
cat data >&3
for i in $(seq 200); do
  [ "$(stat -c %s out)" -ge 60000 ] && break
  sleep 0.05
done
kill -9 $pid
wait $pid
echo $? > status
)sh");
  EXPECT_EQ("137\n", text(path("status"))) << "killed by SIGKILL";
  EXPECT_EQ(want, bytes("out"));
}

// A pipe as input is read to its end, in whole blocks, however the writer
// cuts the bytes up and whenever it connects. Each run has a deadline, so a
// run that never sees the end fails instead of hanging.
TEST_F(PlimRun, PipesAreReadToTheirEnd) {
  const Bytes input = random_bytes(BLOCK_SIZE + BLOCK_SIZE / 4, 13);
  const Bytes filtered = reference_file(input, 0.7f, 10, BLOCK_SIZE).bytes;
  // The writer's pieces do not fit the blocks.
  const std::string writer =
      "{ head -c 7000 data; sleep 0.1; tail -c +7001 data; }";
  const std::string plim = "timeout 20 \"$PLIM\" ";
  const std::string ending = " > stdout; echo $? > status";
  const struct {
    const char* what;
    std::string script;
    bool listing;
    const char* posix_only = nullptr;
  } cases[] = {
      {"a FIFO whose writer is waiting when plim starts",
       "mkfifo in; " + writer + " > in & sleep 0.2; " + plim +
           "in out < answers" + ending,
       false},
      {"a FIFO whose writer connects after plim has started",
       "mkfifo in; (sleep 0.3; " + writer + " > in) & " + plim +
           "in out < answers" + ending,
       false, "a FIFO without a writer yet, which Wine reads as ended"},
      {"a process substitution, with the listing",
       "bash -c '" + plim + "<(" + writer + ") out < answers" + ending + "'",
       true, "/dev/fd"},
  };
  for (const auto& c : cases) {
    if (skipped_on_windows(c.what, c.posix_only)) continue;
    SCOPED_TRACE(c.what);
    empty_dir();
    write("data", input);
    std::ofstream(path("answers")) << (c.listing ? "0.7 10 1" : "0.7 10 0");
    run_script(c.script);
    EXPECT_EQ("0\n", text(path("status")));
    EXPECT_EQ(PROMPTS + block_dialogue(input.size()), text_file("stdout"));
    EXPECT_EQ(filtered, bytes("out"));
    EXPECT_EQ(c.listing, exists("list"));
    if (c.listing) {
      EXPECT_EQ(listing(filtered), text_file("list"));
    }
  }
}

// Progress reaches a pipe while plim waits for its input: the writer sends
// 1.25 blocks and pauses until told to go on; by then the progress read from
// plim's standard output ends with the message for the awaited block.
TEST_F(PlimRun, ProgressIsShownWhileTheInputKeepsTheRunWaiting) {
  const Bytes input = random_bytes(BLOCK_SIZE + BLOCK_SIZE / 4, 14);
  write("data", input);
  std::ofstream(path("answers")) << "0.7\n10\n0\n";
  run_script(R"sh(
mkfifo in go
{ cat data; read x < go; } > in &
{ timeout 20 "$PLIM" in out < answers; echo $? > status; } | cat > stdout &
await 'at byte 20000' stdout
cp stdout while-waiting
echo > go
wait
)sh");
  EXPECT_EQ(
      PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) + reading(BLOCK_SIZE),
      text_file("while-waiting"));
  EXPECT_EQ("0\n", text(path("status")));
  EXPECT_EQ(PROMPTS + block_dialogue(input.size()), text_file("stdout"));
  EXPECT_EQ(reference_file(input, 0.7f, 10, BLOCK_SIZE).bytes, bytes("out"));
}

// Likewise when the output is a pipe whose reader pauses: once the pipe is
// full, plim waits in a write, and the progress read by then ends with the
// message for that write. The input is larger than any pipe's capacity.
TEST_F(PlimRun, ProgressIsShownWhileTheOutputKeepsTheRunWaiting) {
  const Bytes input = random_bytes(100 * BLOCK_SIZE + 7, 15);
  write("in", input);
  std::ofstream(path("answers")) << "0.7\n10\n0\n";
  run_script(R"sh(
mkfifo out go
{ read x < go; cat > got; } < out &
{ timeout 20 "$PLIM" in out < answers; echo $? > status; } | cat > stdout &
await 'Writing output file' stdout
sleep 0.2
cp stdout while-waiting
[ -e status ] && echo ended > seen || echo waiting > seen
echo > go
wait
)sh");
  const std::string dialogue = PROMPTS + block_dialogue(input.size());
  const std::string waiting = text_file("while-waiting");
  const std::string writing = "Writing output file ...\n";
  EXPECT_EQ("waiting\n", text(path("seen")));
  EXPECT_EQ(0u, dialogue.rfind(waiting, 0)) << "a prefix of the dialogue";
  EXPECT_TRUE(waiting.size() >= writing.size() &&
              waiting.compare(waiting.size() - writing.size(), writing.size(),
                              writing) == 0)
      << "ends with the message for the write that waits: " << waiting;
  EXPECT_EQ("0\n", text(path("status")));
  EXPECT_EQ(dialogue, text_file("stdout"));
  EXPECT_EQ(reference_file(input, 0.7f, 10, BLOCK_SIZE).bytes, bytes("got"));
}

// On a long run into a pipe the progress arrives during the run, not in one
// piece at its end: the first progress line is read while plim still runs.
// The run is made long by a "list" that is a FIFO drained slowly, so that it
// lasts over half a second while its whole dialogue stays far below the
// buffer of standard output and no read or write of the input or output can
// wait: only the timed hand-on brings the line early. Where the run is when
// the line arrives is read off the output's length, which races with nothing.
TEST_F(PlimRun, ProgressArrivesDuringALongRun) {
  const std::size_t size = 10 * BLOCK_SIZE;
  write("in", random_bytes(size, 16));
  std::ofstream(path("answers")) << "1\n255\n1\n";
  run_script("size=" + std::to_string(size) + R"sh(
mkfifo list
timeout 20 sh -c 'while [ ! -e status ]; do head -c 65536 > /dev/null; sleep 0.02; done < list' &
{ timeout 20 "$PLIM" in out < answers; echo $? > status; } | {
  IFS= read -r prompts
  IFS= read -r first_progress
  first_progress=$(printf '%s' "$first_progress" | tr -d '\r')
  # The file written so far tells where the run is: complete only at its end.
  if [ "$(stat -c %s out)" -lt "$size" ]; then echo "during the run" > seen; else echo "after the end" > seen; fi
  echo "$first_progress" >> seen
  cat > /dev/null
}
wait
)sh");
  EXPECT_EQ(
      "during the run\n"
      "(file is 12 times the size of the input file.) "
      "Reading input file at byte 0\n",
      text(path("seen")));
  EXPECT_EQ("0\n", text(path("status")));
}

// A FIFO as the output is opened for writing alone: the open waits for a
// reader however late it comes, and a reader that leaves fails the next
// write instead of the bytes vanishing into a pipe plim itself would read.
// Two runs can be chained through one.
TEST_F(PlimRun, FifoOutputs) {
  const Bytes input = random_bytes(10 * BLOCK_SIZE + 7, 17);
  const Bytes filtered = reference_file(input, 0.7f, 10, BLOCK_SIZE).bytes;
  write("in", input);
  std::ofstream(path("answers")) << "0.7 10 0";
  // Under Wine, a write into a FIFO whose reader has left waits for ever,
  // and a FIFO read before its writer has come reads as ended.
  const bool reader_leaves = !skipped_on_windows(
      "a reader that leaves",
      "a FIFO whose reader leaves, which Wine awaits for ever");
  const bool chained = !skipped_on_windows(
      "two runs chained through a FIFO",
      "a FIFO read before its writer comes, which Wine reads as ended");
  std::string script = R"sh(
mkfifo late
{ timeout 20 "$PLIM" in late < answers > late.out 2> late.err; echo $? > late.status; } &
sleep 0.3
cat late > late.got
wait
)sh";
  if (reader_leaves) {
    script += R"sh(
mkfifo gone
head -c 100 gone > gone.got &
timeout 20 "$PLIM" in gone < answers > gone.out 2> gone.err; echo $? > gone.status
wait
)sh";
  }
  if (chained) {
    script += R"sh(
mkfifo between
printf '1 255 0' > copy
{ timeout 20 "$PLIM" in between < copy > /dev/null 2> first.err; echo $? > first.status; } &
timeout 20 "$PLIM" between chained < answers > chained.out 2> chained.err; echo $? > chained.status
wait
)sh";
  }
  run_script(script);
  EXPECT_EQ("0\n", text(path("late.status")));
  EXPECT_EQ(PROMPTS + block_dialogue(input.size()), text_file("late.out"));
  EXPECT_EQ("", text_file("late.err"));
  EXPECT_EQ(filtered, bytes("late.got"));

  if (reader_leaves) {
    const std::string failed = "error on writing output file gone\n";
    const std::string out = text_file("gone.out");
    EXPECT_EQ("1\n", text(path("gone.status")));
    EXPECT_EQ(why("write output file gone", "Broken pipe"),
              text_file("gone.err"));
    ASSERT_GT(out.size(), failed.size());
    EXPECT_EQ(failed, out.substr(out.size() - failed.size()));
    EXPECT_EQ(0u, (PROMPTS + block_dialogue(input.size()))
                      .rfind(out.substr(0, out.size() - failed.size()), 0))
        << "the dialogue up to the failed write: " << out;
    EXPECT_EQ(Bytes(filtered.begin(), filtered.begin() + 100),
              bytes("gone.got"));
  }

  // Two runs chained through a FIFO: a FIFO is not locked.
  if (chained) {
    EXPECT_EQ("0\n", text(path("first.status")));
    EXPECT_EQ("0\n", text(path("chained.status")));
    EXPECT_EQ("", text_file("first.err") + text_file("chained.err"));
    EXPECT_EQ(PROMPTS + block_dialogue(input.size()), text_file("chained.out"));
    EXPECT_EQ(filtered, bytes("chained"));
  }
}

// A second run refused `file` ("output file out") because a first run has
// it, after the dialogue `before`; its script left RUN.status, RUN.out and
// RUN.err.
struct InUse {
  const char* what;
  const char* run;
  std::string file;
  std::string before = "";
};

void expect_in_use(const PlimRun& t, const InUse& r) {
  SCOPED_TRACE(r.what);
  const std::string run = r.run;
  EXPECT_EQ("1\n", t.text(t.path(run + ".status")));
  EXPECT_EQ(
      r.before + "error on opening " + r.file + ": in use by another run\n",
      t.text_file(run + ".out"));
  EXPECT_EQ(why("open " + r.file, "in use by another run"),
            t.text_file(run + ".err"));
}

// Two runs never share a file that one of them writes: while a run waits for
// its input with its output and "list" open, a second run naming either of
// them, or reading that run's output, is refused before it empties anything;
// the first run then completes as if alone.
TEST_F(PlimRun, RunsAtOnceDoNotShareFiles) {
  const Bytes input = random_bytes(BLOCK_SIZE + 300, 18);
  const Bytes filtered = reference_file(input, 0.7f, 10, BLOCK_SIZE).bytes;
  write("data", input);
  write("in", SMALL);
  write("out2", SMALL);
  run_script(R"sh(
mkfifo feed
printf '0.7 10 1' > answers-a
printf '1 0 0' > answers-b
printf '1 0 1' > answers-c
timeout 20 "$PLIM" feed out < answers-a > a.out 2> a.err &
exec 3> feed
await 'at byte 0' a.out
"$PLIM" in out < answers-b > b.out 2> b.err; echo $? > b.status
"$PLIM" in out2 < answers-c > c.out 2> c.err; echo $? > c.status
"$PLIM" out out3 < answers-b > d.out 2> d.err; echo $? > d.status
cat data >&3
exec 3>&-
wait
)sh");
  const InUse refused[] = {
      {"a second run writing the same output", "b", "output file out"},
      {"a second run writing the same list", "c", "list file list", PROMPTS},
      {"a second run reading an output being written", "d", "input file out"},
  };
  for (const InUse& r : refused) expect_in_use(*this, r);
  EXPECT_EQ(SMALL, bytes("out2")) << "kept: the list was refused first";
  EXPECT_FALSE(exists("out3"));
  EXPECT_EQ(PROMPTS + block_dialogue(input.size()), text_file("a.out"));
  EXPECT_EQ("", text_file("a.err"));
  EXPECT_EQ(filtered, bytes("out"));
  EXPECT_EQ(listing(filtered), text_file("list"));
}

// The same holds on every system while a run waits for its answers, with its
// input and output open: a second run may read the same input, but may not
// write it, nor write or read the output being written.
TEST_F(PlimRun, RunsWaitingForAnswersHoldTheirFiles) {
  write("in", SMALL);
  write("other", SMALL);
  run_while_one_waits("in out", R"sh(
"$PLIM" other out < answers-b > b.out 2> b.err; echo $? > b.status
"$PLIM" out out2 < answers-b > c.out 2> c.err; echo $? > c.status
"$PLIM" other in < answers-b > d.out 2> d.err; echo $? > d.status
"$PLIM" in out3 < answers-b > e.out 2> e.err; echo $? > e.status
)sh",
                      "1 0 0");
  const InUse refused[] = {
      {"a second run writing the same output", "b", "output file out"},
      {"a second run reading the output being written", "c", "input file out"},
      {"a second run writing the input being read", "d", "output file in"},
  };
  for (const InUse& r : refused) expect_in_use(*this, r);
  const Bytes filtered = {133, 128, 128};
  EXPECT_EQ("0\n", text(path("e.status"))) << "inputs are shared";
  EXPECT_EQ(filtered, bytes("out3"));
  EXPECT_FALSE(exists("out2"));
  EXPECT_EQ(SMALL, bytes("in"));
  EXPECT_EQ(PROMPTS + block_dialogue(3), text_file("a.out"));
  EXPECT_EQ("", text_file("a.err"));
  EXPECT_EQ(filtered, bytes("out"));
}

// Names are taken and told as given, whatever characters they hold: on
// Windows from its wide command line, outside any ANSI code page.
TEST_F(PlimRun, NamesOutsideAsciiAreKeptAsGiven) {
  const std::string input = "données-日本.u8";
  write(input, SMALL);
  const RunResult done = run("'" + input + "' 'sortie-日本.u8'", "1 0 1");
  EXPECT_EQ(PROMPTS + block_dialogue(3), done.out);
  EXPECT_EQ("", done.err);
  EXPECT_EQ(0, done.status);
  EXPECT_EQ((Bytes{133, 128, 128}), bytes("sortie-日本.u8"));
  EXPECT_EQ(listing({133, 128, 128}), text_file("list"));

  const RunResult refused = run("'" + input + "' '" + input + "'", "1 0 0");
  const std::string message = "open output file " + input;
  EXPECT_EQ("error on " + std::string("opening output file ") + input +
                ": same file as input\n",
            refused.out);
  EXPECT_EQ(why(message, "same file as input"), refused.err);
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(SMALL, bytes(input));
}

// Windows reaches one file by many spellings of its name: other letter case,
// ".\", backslashes, a full path with its drive (Wine's Z: is the root). Each
// of them names the input, and is refused as the output.
TEST_F(PlimFailure, WindowsSpellingsOfTheInputAreRefused) {
  if (!ON_WINDOWS) {
    GTEST_SKIP() << "only on Windows: on POSIX systems these are other files";
  }
  fs::create_directory(path("sub"));
  const std::string full = "Z:" + path("in");
  std::string backslashed = full;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const std::string spellings[] = {
      "IN", ".\\in", "sub\\..\\in", "sub/../IN", full, backslashed,
  };
  for (const std::string& spelling : spellings) {
    const std::string file = "output file " + spelling;
    check(Failure{spelling.c_str(),
                  {},
                  "in '" + spelling + "'",
                  "1 0 0",
                  "error on opening " + file + ": same file as input\n",
                  why("open " + file, "same file as input"),
                  1,
                  SMALL,
                  "",
                  "in"});
  }
}

// Two runs never write one FIFO at once: the second writer is refused while
// the first holds it, and the reader gets the first run's bytes alone. The
// first run waits for its answers with the FIFO open.
TEST_F(PlimRun, TwoRunsNeverWriteOneFifo) {
  SKIP_ON_WINDOWS("locks on a FIFO, which Wine does not take");
  const Bytes input = random_bytes(BLOCK_SIZE + 300, 21);
  write("in", input);
  write("other", SMALL);
  run_while_one_waits("in shared", R"sh(
timeout 20 "$PLIM" other shared < answers-b > b.out 2> b.err; echo $? > b.status
)sh",
                      "0.7 10 0",
                      "mkfifo shared\ntimeout 20 cat shared > got &\n");
  expect_in_use(
      *this, {"a second writer of the same FIFO", "b", "output file shared"});
  EXPECT_EQ(PROMPTS + block_dialogue(input.size()), text_file("a.out"));
  EXPECT_EQ("", text_file("a.err"));
  EXPECT_EQ(reference_file(input, 0.7f, 10, BLOCK_SIZE).bytes, bytes("got"));
}

// A block device is one file whichever of its nodes names it: a second
// node of the input's loop device is refused as the output or "list", and
// a run writing it is refused while another run reads the device. Needs
// root, losetup and a free loop device; without them it says so.
class PlimBlockDevice : public PlimFailure {
 public:
  void SetUp() override {
    PlimFailure::SetUp();
    if (ON_WINDOWS) GTEST_SKIP() << "not on Windows: needs a loop device";
    if (geteuid() != 0) GTEST_SKIP() << "needs root for losetup and mknod";
    disk_ = random_bytes(4096, 22);
    std::ofstream(root_ / "disk.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(disk_.data()),
               static_cast<std::streamsize>(disk_.size()));
    const std::string attach =
        "losetup --find --show '" + (root_ / "disk.img").string() + "' 2>&1";
    std::FILE* pipe = popen(attach.c_str(), "r");
    std::array<char, 256> line{};
    if (pipe == nullptr ||
        std::fgets(line.data(), line.size(), pipe) == nullptr) {
      if (pipe != nullptr) pclose(pipe);
      GTEST_SKIP() << "losetup gave no loop device";
    }
    const bool attached = pclose(pipe) == 0;
    device_ = line.data();
    device_.erase(device_.find_last_not_of('\n') + 1);
    if (!attached) GTEST_SKIP() << "no loop device here: " << device_;
    struct stat status {};
    ASSERT_EQ(0, stat(device_.c_str(), &status));
    number_ = status.st_rdev;
  }
  void TearDown() override {
    if (device_.rfind("/dev/", 0) == 0) {
      EXPECT_EQ(0, std::system(("losetup -d '" + device_ + "'").c_str()));
    }
    PlimFailure::TearDown();
  }
  // Makes `name` in dir() another node of the loop device.
  void alias(const std::string& name) const {
    ASSERT_EQ(0, mknod(path(name).c_str(), S_IFBLK | 0600, number_));
  }
  Bytes disk() const {
    std::ifstream file(root_ / "disk.img", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
  }

  Bytes disk_;
  std::string device_;
  dev_t number_ = 0;
};

TEST_F(PlimBlockDevice, ASecondNodeIsTheSameDevice) {
  const auto refused = [&](const std::string& file) {
    return "error on opening " + file + ": same file as input\n";
  };
  const auto why_refused = [&](const std::string& file) {
    return why("open " + file, "same file as input");
  };
  const auto node = [&](const char* name) {
    return [this, name](PlimRun&) { alias(name); };
  };
  const Failure failures[] = {
      {"the output another node of the input", node("alias"),
       device_ + " alias", "1 0 0", refused("output file alias"),
       why_refused("output file alias"), 1, std::nullopt},
      {"the input another node of the output", node("alias"),
       "alias " + device_, "1 0 0", refused("output file " + device_),
       why_refused("output file " + device_), 1, std::nullopt},
      {"list another node of the input", node("list"), device_ + " out",
       "1 0 1", PROMPTS + refused("list file list"),
       why_refused("list file list"), 1, Bytes{}},
  };
  for (const Failure& f : failures) {
    check(f);
    EXPECT_EQ(disk_, disk()) << f.what << ": the device is as it was";
  }

  empty_dir();
  alias("alias");
  write("in", SMALL);
  run_while_one_waits("'" + device_ + "' out", R"sh(
"$PLIM" in alias < answers-b > b.out 2> b.err; echo $? > b.status
)sh",
                      "0.7 10 0");
  expect_in_use(*this, {"a run writing another node of the device being "
                        "read",
                        "b", "output file alias"});
  EXPECT_EQ(reference_file(disk_, 0.7f, 10, BLOCK_SIZE).bytes, bytes("out"));
  EXPECT_EQ(disk_, disk());
}

// The input is opened for reading alone: a file watcher sees it closed
// unwritten, never closed after writing. A running program as the input
// is still refused, as a file the user cannot write.
TEST_F(PlimRun, TheInputIsOnlyRead) {
  write("in", random_bytes(BLOCK_SIZE + 5, 23));
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_NE(-1, watch);
  ASSERT_NE(-1, inotify_add_watch(
                    watch, path("in").c_str(),
                    IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY));
  const RunResult r = run("in out", "1 10 0");
  EXPECT_EQ(0, r.status);
  std::map<std::uint32_t, int> seen;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      ++seen[event->mask];
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  EXPECT_GE(seen[IN_OPEN], 1);
  EXPECT_EQ(seen[IN_OPEN], seen[IN_CLOSE_NOWRITE]);
  EXPECT_EQ(0, seen[IN_CLOSE_WRITE]);
  EXPECT_EQ(0, seen[IN_MODIFY]);

  if (ON_WINDOWS) {
    std::cout << "[ SKIPPED  ] a running program: not on Windows: needs a "
                 "POSIX program file\n";
    return;
  }
  fs::copy_file("/bin/sleep", path("program"));
  run_script(R"sh(
./program 20 &
pid=$!
# Until the shell's child has become the program, the file is not busy.
for i in $(seq 400); do
  [ "$(readlink /proc/$pid/exe)" = "$PWD/program" ] && break
  sleep 0.05
done
"$PLIM" program out < /dev/null > busy.out 2> busy.err; echo $? > busy.status
kill $pid
wait $pid
)sh");
  EXPECT_EQ("1\n", text(path("busy.status")));
  EXPECT_EQ("error on opening input file program\n", text_file("busy.out"));
  EXPECT_EQ(why("open input file program",
                "Text file busy (plim opens its input for reading and "
                "writing)"),
            text_file("busy.err"));
}

// On a terminal that shows both streams, the line on standard error says only
// what the message did not: the reason of a system failure, nothing after a
// refusal, whose reason the message already gives. The run's terminal is a
// pseudo-terminal made by script(1), which writes line ends as CR LF.
TEST_F(PlimRun, OneTerminalShowsEachReasonOnce) {
  SKIP_ON_WINDOWS("script(1) and a POSIX pseudo-terminal");
  write("in", SMALL);
  const struct {
    const char* what;
    const char* args;
    std::string screen;
  } cases[] = {
      {"a missing input", "nosuch out",
       "error on opening input file nosuch\r\n"
       "plim: No such file or directory\r\n"},
      {"a refused output", "in in",
       "error on opening output file in: same file as input\r\n"},
      {"extra names, told before the first question", "in out c.u8",
       "plim: ignoring extra arguments: c.u8\r\n"
       "Enter volume factor:  error on reading volume factor\r\n"
       "plim: standard input ended before the answer\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_script(std::string("script -qec '\"$PLIM\" ") + c.args +
               "' /dev/null < /dev/null > screen");
    EXPECT_EQ(c.screen, text(path("screen")));
  }
}

}  // namespace
