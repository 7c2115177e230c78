// End-to-end tests of the answers and the stops: the forms an answer may
// take, the answers refused, the overflow and domain stops, and a signal at
// a question; none of them loses an existing output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plim_run.h"
#include "reference_filter.h"

namespace plim_test {
namespace {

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
    return Failure{
        .what = what,
        .args = "in out",
        .answers = answers,
        .out = asked + "error on reading " + question + "\n",
        .err = why(std::string("read ") + question, reason),
        .status = 1,
        .output = Bytes{},
    };
  };
  const auto stopped = [&](const char* what, const char* answers) {
    return Failure{
        .what = what,
        .args = "in out",
        .answers = answers,
        .out = p1,
        .err = overflow,
        .status = 3,
        .output = Bytes{},
    };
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
  check(Failure{
      .what = "extra names told, then no answer",
      .setup = [&](PlimRun& t) { t.write("out", old); },
      .args = "in out c.u8 d.u8",
      .answers = "",
      .out = p1 + "error on reading volume factor\n",
      .err = "plim: ignoring extra arguments: c.u8 d.u8\n" +
             why("read volume factor", ended),
      .status = 1,
      .output = old,
  });
  check(Failure{
      .what = "list refused: the output is kept",
      .setup =
          [&](PlimRun& t) {
            t.write("out", old);
            fs::create_directory(t.path("list"));
          },
      .args = "in out",
      .answers = "1 0 1",
      .out = PROMPTS + "error on opening list file list\n",
      .err = why("open list file list", "Is a directory"),
      .status = 1,
      .output = old,
  });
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
      {
          .what = "nan: every product is outside the range",
          .args = "in out",
          .answers = "nan\n0\n0\n",
          .out = PROMPTS + reading(0) + "Read 3 bytes, now modifying data...\n",
          .err = domain,
          .status = 3,
          .output = Bytes{},
      },
      {
          .what = "2^60 in the second block",
          .setup = [&](PlimRun& t) { t.write("big", two_blocks); },
          .args = "big out",
          .answers = "0x1p60\n255\n0\n",
          .out = PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
                 reading(BLOCK_SIZE) + "Read 3 bytes, now modifying data...\n",
          .err = domain,
          .status = 3,
          .output = zeros,
      },
  };
  for (const Failure& f : failures) check(f);
}

}  // namespace
}  // namespace plim_test
