// End-to-end tests of refusals, plim's own judgement that a file may not be
// used, before anything is emptied: the output or "list" that is another
// name for a file of the run or for a standard stream, by any spelling on
// Windows and by a second node of a block device; and how a terminal that
// shows both streams tells each reason once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "plim_run.h"
#include "reference_filter.h"

namespace plim_test {
namespace {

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
    return Failure{
        .what = what,
        .setup = setup,
        .args = args,
        .answers = "1 0 0",
        .out = out,
        .err = err,
        .status = 1,
        .output = output,
    };
  };
  const auto input_refusal = [&](const char* what, const char* args,
                                 const std::string& reason) {
    const std::string input =
        std::string(args).substr(0, std::string(args).find(' '));
    const auto [out, err] = refused("input file " + input, reason);
    return Failure{
        .what = what,
        .args = args,
        .answers = "1 0 0",
        .out = out,
        .err = err,
        .status = 1,
    };
  };
  const auto list_refusal = [&](const char* what, const char* target,
                                const std::string& reason) {
    const auto [out, err] = refused("list file list", reason);
    return Failure{
        .what = what,
        .setup = link_list_to(target),
        .args = "in out",
        .answers = "1 0 1",
        .out = PROMPTS + out,
        .err = err,
        .status = 1,
        .output = Bytes{},
    };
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
      {
          .what = "the input is called list",
          .setup = copy_in_to_list,
          .args = "list out",
          .answers = "1\n0\n1\n",
          .out = PROMPTS + list_is_input,
          .err = list_is_input_err,
          .status = 1,
          .output = Bytes{},
      },
      {
          .what = "list is a hard link to the input",
          .setup =
              [](PlimRun& t) {
                fs::create_hard_link(t.path("in"), t.path("list"));
              },
          .args = "in out",
          .answers = "1\n0\n1\n",
          .out = PROMPTS + list_is_input,
          .err = list_is_input_err,
          .status = 1,
          .output = Bytes{},
      },
      list_refusal("list is a symbolic link to the input", "in",
                   "same file as input"),
      {
          .what = "the output is called list",
          .args = "in list",
          .answers = "1\n0\n1\n",
          .out = PROMPTS + list_is_output,
          .err = list_is_output_err,
          .status = 1,
          .output = Bytes{},
          .output_file = "list",
      },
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
      {
          .what = "the output is standard input",
          .args = "in ../answers",
          .answers = "1 0 0",
          .out =
              refused("output file ../answers", "same file as standard input")
                  .first,
          .err =
              refused("output file ../answers", "same file as standard input")
                  .second,
          .status = 1,
          .output = Bytes{'1', ' ', '0', ' ', '0'},
          .output_file = "../answers",
      },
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
      {
          .what = "the input called list, the listing off: a normal run",
          .setup = copy_in_to_list,
          .args = "list out",
          .answers = "1\n0\n0\n",
          .out = PROMPTS + block_dialogue(3),
          .err = "",
          .status = 0,
          .output = Bytes{133, 128, 128},
      },
      {
          .what = "the output called list, the listing off: a normal run",
          .args = "in list",
          .answers = "1\n0\n0\n",
          .out = PROMPTS + block_dialogue(3),
          .err = "",
          .status = 0,
          .output = Bytes{133, 128, 128},
          .output_file = "list",
      },
  };
  for (const Failure& f : failures) check(f);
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
    check(Failure{
        .what = spelling.c_str(),
        .args = "in '" + spelling + "'",
        .answers = "1 0 0",
        .out = "error on opening " + file + ": same file as input\n",
        .err = why("open " + file, "same file as input"),
        .status = 1,
        .output = SMALL,
        .output_file = "in",
    });
  }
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
      {
          .what = "the output another node of the input",
          .setup = node("alias"),
          .args = device_ + " alias",
          .answers = "1 0 0",
          .out = refused("output file alias"),
          .err = why_refused("output file alias"),
          .status = 1,
      },
      {
          .what = "the input another node of the output",
          .setup = node("alias"),
          .args = "alias " + device_,
          .answers = "1 0 0",
          .out = refused("output file " + device_),
          .err = why_refused("output file " + device_),
          .status = 1,
      },
      {
          .what = "list another node of the input",
          .setup = node("list"),
          .args = device_ + " out",
          .answers = "1 0 1",
          .out = PROMPTS + refused("list file list"),
          .err = why_refused("list file list"),
          .status = 1,
          .output = Bytes{},
      },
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
}  // namespace plim_test
