// The fixture of the end-to-end tests: each runs the built plim in a fresh
// folder with answers on standard input, and checks standard output,
// standard error, the exit status and the files left behind, exactly. The
// dialogue's words, a table of failed runs (Failure) checked by PlimFailure,
// and the check of a run refused a file another run holds are here too, for
// the test files of each concern, which build into one test binary.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "block_filter.h"

// A named namespace, not an unnamed one, so that every file's tests share one
// PlimRun: GoogleTest takes a suite's tests to have one fixture class.
namespace plim_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The program under test may be a Windows plim.exe run under Wine. Its text
// (the dialogue, standard error, the listing) then ends its lines in CR LF,
// the system's reasons are in Wine's words, and what needs a feature that
// only POSIX systems have is skipped, saying so.
inline constexpr bool ON_WINDOWS = PLIM_TESTED_ON_WINDOWS;

inline std::string reason(const char* posix, const char* windows) {
  return ON_WINDOWS ? windows : posix;
}

#define SKIP_ON_WINDOWS(what) \
  if (ON_WINDOWS) GTEST_SKIP() << "not on Windows: needs " << what

// The null device, by the name the program under test knows it by.
inline const std::string NULL_DEVICE = ON_WINDOWS ? "NUL" : "/dev/null";

// Whether the case `what` of a table is skipped because it needs what
// Windows lacks; says so when it is.
inline bool skipped_on_windows(const char* what, const char* posix_only) {
  if (!ON_WINDOWS || posix_only == nullptr) return false;
  std::cout << "[ SKIPPED  ] " << what << ": not on Windows: needs "
            << posix_only << "\n";
  return true;
}

// Text as plim wrote it, with the line ends read as LF: on Windows, every
// line must end in CR LF.
inline std::string from_text(const std::string& text) {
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

inline const std::string PROMPTS =
    "Enter volume factor:  "
    "Enter spike limit (0=smoothest, 255=spikiest):  "
    "Would you like a data listing (type 1 for yes)?\n"
    "(file is 12 times the size of the input file.) ";

inline std::string reading(std::uint64_t at) {
  return "Reading input file at byte " + std::to_string(at) + "\n";
}

inline std::string read_and_write(std::size_t count) {
  return "Read " + std::to_string(count) +
         " bytes, now modifying data...\nWriting output file ...\n";
}

// The three messages of every block of a completed run over `size` bytes.
inline std::string block_dialogue(std::size_t size) {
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
inline std::string listing(const Bytes& filtered) {
  std::string text;
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    text += std::to_string(i % BLOCK_SIZE) + " " + std::to_string(filtered[i]) +
            "\n";
  }
  return text;
}

inline Bytes random_bytes(std::size_t n, unsigned seed) {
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

// The line on standard error that says why a run failed, for a failure
// described as `what`: "open input file in", "read volume factor".
inline std::string why(const std::string& what, const std::string& reason) {
  return "plim: cannot " + what + ": " + reason + "\n";
}

// A case of a run that stops early or is refused: what it is given and
// what it must leave, checked by PlimFailure::check.
struct Failure {
  const char* what;
  std::function<void(PlimRun&)> setup = {};  // run before, in dir()
  std::string args;
  std::string answers;
  std::string out;  // exact standard output
  std::string err;  // exact standard error
  int status;
  // What the output holds after; none: it is absent.
  std::optional<Bytes> output = std::nullopt;
  std::string launcher = "";  // what plim is started under
  const char* output_file = "out";
  // What the case needs that Windows lacks; it is then skipped there.
  const char* posix_only = nullptr;
};

// A case that needs what Windows lacks.
inline Failure posix_only(const char* needs, Failure failure) {
  failure.posix_only = needs;
  return failure;
}

inline const Bytes SMALL = {128, 138, 128};

class PlimFailure : public PlimRun {
 public:
  // Runs the case in an emptied dir() holding SMALL as "in" and whatever its
  // setup makes there; checks what it shows and leaves, and that every file
  // there before the run is as it was.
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

// A second run refused `file` ("output file out") because a first run has
// it, after the dialogue `before`; its script left RUN.status, RUN.out and
// RUN.err.
struct InUse {
  const char* what;
  const char* run;
  std::string file;
  std::string before = "";
};

inline void expect_in_use(const PlimRun& t, const InUse& r) {
  SCOPED_TRACE(r.what);
  const std::string run = r.run;
  EXPECT_EQ("1\n", t.text(t.path(run + ".status")));
  EXPECT_EQ(
      r.before + "error on opening " + r.file + ": in use by another run\n",
      t.text_file(run + ".out"));
  EXPECT_EQ(why("open " + r.file, "in use by another run"),
            t.text_file(run + ".err"));
}

}  // namespace plim_test
