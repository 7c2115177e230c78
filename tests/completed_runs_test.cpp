// End-to-end tests of runs that complete: the dialogue, the output and the
// listing across block boundaries and past 2 GiB, an output that replaces a
// file, names beyond ASCII, and --help and --version.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plim_run.h"
#include "reference_filter.h"

namespace plim_test {
namespace {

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

}  // namespace
}  // namespace plim_test
