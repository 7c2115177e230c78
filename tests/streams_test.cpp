// End-to-end tests of plim's streams: standard streams closed, full or gone;
// pipes, FIFOs and process substitutions as input and output; a run killed
// midway; and progress that reaches a reader while the run waits or goes on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "plim_run.h"
#include "reference_filter.h"

namespace plim_test {
namespace {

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
      {
          .what = "standard input closed: no answer",
          .answers = "",
          .script = "$PLIM in out <&- > stdout 2> stderr; echo $? > status",
          .status = "1\n",
          .out = "Enter volume factor:  error on reading volume factor\n",
          .err = why("read volume factor",
                     "standard input ended before the answer"),
          .output = Bytes{},
          .posix_only =
              "a closed descriptor, where Wine opens files of its own",
      },
      {
          .what = "standard output closed: the run completes",
          .answers = "0.7\n10\n0\n",
          .script = "$PLIM in out < answers >&- 2> stderr; echo $? > status; "
                    ": > stdout",
          .status = "0\n",
          .out = "",
          .err = "",
          .output = filtered,
          .posix_only =
              "a closed descriptor, where Wine opens files of its own",
      },
      {
          .what = "standard error closed: the overflow still ends the run",
          .answers = "1e39\n",
          .script = "$PLIM in out < answers > stdout 2>&-; echo $? > status; "
                    ": > stderr",
          .status = "3\n",
          .out = "Enter volume factor:  ",
          .err = "",
          .output = Bytes{},
          .posix_only =
              "a closed descriptor, where Wine opens files of its own",
      },
      {
          .what = "the reader of the dialogue stops after 10 bytes",
          .answers = "0.7\n10\n0\n",
          .script = "{ $PLIM in out < answers 2> stderr; echo $? > status; } | "
                    "head -c 10 > stdout",
          .status = "0\n",
          .out = "Enter volu",
          .err = "",
          .output = filtered,
      },
      {
          .what =
              "standard output on a full disk: the output whole, then status 1",
          .answers = "0.7\n10\n0\n",
          .script =
              "$PLIM in out < answers > /dev/full 2> stderr; echo $? > status; "
              ": > stdout",
          .status = "1\n",
          .out = "",
          .err = why("write standard output", "No space left on device"),
          .output = filtered,
      },
      {
          .what = "the output and standard output on a full disk: "
                  "told on standard error",
          .answers = "0.7\n10\n0\n",
          .script = "$PLIM in /dev/full < answers > /dev/full 2> stderr; "
                    "echo $? > status; : > stdout",
          .status = "1\n",
          .out = "",
          .err = why("write output file /dev/full",
                     reason("No space left on device", "Disk full")),
          .output = Bytes{},
      },
      {
          .what = "standard error on a full disk: the dialogue still tells",
          .answers = "0.7\n10\n0\n",
          .script = "$PLIM in /dev/full < answers > stdout 2> /dev/full; "
                    "echo $? > status; : > stderr",
          .status = "1\n",
          .out = PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
                 "error on writing output file /dev/full\n",
          .err = "",
          .output = Bytes{},
      },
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

}  // namespace
}  // namespace plim_test
