// End-to-end tests of runs at once: two runs never share a file that one of
// them writes, whether the first is waiting for its input or its answers,
// and never write one FIFO together.
#include <gtest/gtest.h>

#include <string>

#include "plim_run.h"
#include "reference_filter.h"

namespace plim_test {
namespace {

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

}  // namespace
}  // namespace plim_test
