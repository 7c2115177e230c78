// End-to-end tests of the files that fail, with the system's reasons: the
// arguments and the files that cannot be opened, a failing input, a full
// disk, a file-size limit, the file modes honoured as an unprivileged user,
// and an input that is only ever read.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "plim_run.h"
#include "reference_filter.h"

namespace plim_test {
namespace {

// The rows follow the order in which a run reaches its files: arguments, input, output, then the
// list. Only the list row expects PROMPTS, because input and output are opened before the first
// question and the list after the answers. That row also expects an empty output file, already
// created when the list is refused.
TEST_F(PlimFailure, ArgumentsAndFiles) {
  const std::string usage = "Program format: PLIM infile outfile";
  // Where reason() gives two texts, the first is the POSIX wording and the second the Windows one.
  // The pairs are not interchangeable: POSIX has one message for a missing file and a missing
  // folder, while Windows says "File not found" for nosuch and "Path not found" for nodir/out.
  const Failure failures[] = {
      {
          .what = "no arguments",
          .args = "",
          .answers = "",
          .out = usage,
          .err = "",
          .status = 1,
      },
      {
          .what = "no output name",
          .args = "in",
          .answers = "",
          .out = usage,
          .err = "",
          .status = 1,
      },
      {
          .what = "missing input",
          .args = "nosuch out",
          .answers = "",
          .out = "error on opening input file nosuch\n",
          .err = why("open input file nosuch",
                     reason("No such file or directory", "File not found")),
          .status = 1,
      },
      {
          .what = "input is a folder",
          .setup = [](PlimRun& t) { fs::create_directory(t.path("d")); },
          .args = "d out",
          .answers = "",
          .out = "error on opening input file d\n",
          .err = why("open input file d", "Is a directory"),
          .status = 1,
      },
      {
          .what = "input behind a name that is not a folder",
          .args = "in/x out",
          .answers = "",
          .out = "error on opening input file in/x\n",
          .err = why("open input file in/x",
                     reason("Not a directory", "Path not found")),
          .status = 1,
      },
      {
          .what = "output folder missing",
          .args = "in nodir/out",
          .answers = "",
          .out = "error on opening output file nodir/out\n",
          .err = why("open output file nodir/out",
                     reason("No such file or directory", "Path not found")),
          .status = 1,
      },
      {
          .what = "list is a folder",
          .setup = [](PlimRun& t) { fs::create_directory(t.path("list")); },
          .args = "in out",
          .answers = "1\n0\n1\n",
          .out = PROMPTS + "error on opening list file list\n",
          .err = why("open list file list", "Is a directory"),
          .status = 1,
          .output = Bytes{},
      },
  };
  for (const Failure& f : failures) check(f);
}

// Under Wine, /dev/full and /proc/self/mem are reached through its drive Z:
// and fail as they do on Linux, in Windows' terms.
TEST_F(PlimFailure, ReadAndWriteErrors) {
  const std::string disk_full = reason("No space left on device", "Disk full");
  // 25000 bytes make one full block of 20000 and a short one of 5000, so a row can tell a stop at
  // the first block from a stop at the second.
  const Bytes big = random_bytes(25000, 3);
  // Factor 1 and spike limit 0 repeat the answers "1\n0\n" given in the rows below; change one and
  // the other must follow.
  const Bytes big_out = reference_file(big, 1.0f, 0, BLOCK_SIZE).bytes;
  // What the output holds when the list fails at the first block: that block's output is written
  // before its listing, and the second block is never read.
  const Bytes first_block(big_out.begin(), big_out.begin() + BLOCK_SIZE);
  const std::string full_output = why("write output file /dev/full", disk_full);
  const std::string full_list = why("write list file list", disk_full);
  // The expected dialogue shows where each run stops. With the limit of 21000 bytes the first
  // block fits and 1000 bytes of the second do, so both blocks are announced before the error and
  // 21000 bytes remain. The limit of 30000 is above the whole output of 25000, so only the list
  // can hit it; the row relies on the listing of one block being longer than that.
  const Failure failures[] = {
      {
          .what = "reading the input fails",
          .args = "/proc/self/mem out",
          .answers = "1\n0\n0\n",
          .out = PROMPTS + reading(0) +
                 "error on reading input file /proc/self/mem\n",
          .err = why("read input file /proc/self/mem",
                     reason("Input/output error", "Not ready")),
          .status = 1,
          .output = Bytes{},
      },
      {
          .what = "output of one short block on a full disk",
          .args = "in /dev/full",
          .answers = "1\n0\n0\n",
          .out = PROMPTS + block_dialogue(3) +
                 "error on writing output file /dev/full\n",
          .err = full_output,
          .status = 1,
      },
      {
          .what = "output of two blocks on a full disk: stops at the first",
          .setup = [&](PlimRun& t) { t.write("big", big); },
          .args = "big /dev/full",
          .answers = "1\n0\n0\n",
          .out = PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
                 "error on writing output file /dev/full\n",
          .err = full_output,
          .status = 1,
      },
      {
          .what = "list of one short block on a full disk",
          .setup = [](PlimRun& t) { t.link_list_to_dev_full(); },
          .args = "in out",
          .answers = "1\n0\n1\n",
          .out =
              PROMPTS + block_dialogue(3) + "error on writing list file list\n",
          .err = full_list,
          .status = 1,
          .output = Bytes{133, 128, 128},
      },
      {
          .what = "list of two blocks on a full disk: stops at the first",
          .setup =
              [&](PlimRun& t) {
                t.write("big", big);
                // /dev/full opens normally and refuses each write for lack of space, so the run
                // gets past opening the list and fails on writing it.
                t.link_list_to_dev_full();
              },
          .args = "big out",
          .answers = "1\n0\n1\n",
          .out = PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
                 "error on writing list file list\n",
          .err = full_list,
          .status = 1,
          .output = first_block,
      },
      // Root is bound by a file-size limit too.
      posix_only("prlimit",
                 {
                     .what = "the output cut by a file-size limit",
                     .setup = [&](PlimRun& t) { t.write("big", big); },
                     .args = "big out",
                     .answers = "1\n0\n0\n",
                     .out = PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
                            reading(BLOCK_SIZE) +
                            read_and_write(big.size() - BLOCK_SIZE) +
                            "error on writing output file out\n",
                     .err = why("write output file out", "File too large"),
                     .status = 1,
                     .output = Bytes(big_out.begin(), big_out.begin() + 21000),
                     .launcher = "prlimit --fsize=21000",
                 }),
      posix_only("prlimit",
                 {
                     .what = "list cut by a file-size limit",
                     .setup = [&](PlimRun& t) { t.write("big", big); },
                     .args = "big out",
                     .answers = "1\n0\n1\n",
                     .out = PROMPTS + reading(0) + read_and_write(BLOCK_SIZE) +
                            "error on writing list file list\n",
                     .err = why("write list file list", "File too large"),
                     .status = 1,
                     .output = first_block,
                     .launcher = "prlimit --fsize=30000",
                 }),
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
  // Returns the command prefix that drops root, or an empty string when the tests already run as
  // another user. As root it also points program_ at the copy, so it has to be called before the
  // run it is meant for.
  std::string launcher() {
    if (geteuid() != 0) return "";
    if (std::system("command -v setpriv > /dev/null") != 0) {
      // This failure is not fatal: the function still returns its setpriv command, and the checks
      // on the run that follows fail as well.
      ADD_FAILURE() << "setpriv (util-linux) is needed to drop root here";
    }
    const fs::path copy = root_ / "plim";
    // The test calls launcher() once per case, so the second call finds the first copy in place;
    // without overwrite_existing it would throw.
    fs::copy_file(PLIM_PROGRAM, copy, fs::copy_options::overwrite_existing);
    // The copy belongs to root, so the other user needs the permissions for "others" to read and
    // execute it.
    fs::permissions(copy, fs::perms::all);
    program_ = copy;
    // Clearing the supplementary groups keeps root's groups from granting access the modes deny.
    // The emulator comes after setpriv, so it too runs without root. PLIM_EMULATOR is joined to
    // the text at compile time and must be a string literal.
    return "setpriv --reuid=65534 --regid=65534 --clear-groups " PLIM_EMULATOR;
  }
};

TEST_F(PlimUnprivileged, FileModesAreHonoured) {
  SKIP_ON_WINDOWS("setpriv to drop root, and POSIX file modes");
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // Mode 0666 lets the unprivileged user open the input for update, so in the second case only the
  // output folder can cause the refusal.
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
    // Set explicitly after the file is written, so the mode does not depend on the umask.
    fs::permissions(path("in"), c.input_mode);
    fs::create_directories(path("locked"));
    // The folder ends up with mode 0555: it can be entered and listed, but no file can be created
    // in it.
    fs::permissions(path("locked"), read_only | fs::perms::owner_exec |
                                        fs::perms::group_exec |
                                        fs::perms::others_exec);
    // The arguments are evaluated before run() starts, so program_ already names the copy by then.
    // Neither case should reach the questions; the answers let a run that wrongly got further
    // complete and be caught below.
    const RunResult r = run(c.args, "1\n0\n0\n", launcher());
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(1, r.status);
    // In the first case this shows that a refused input stops the run before the output is
    // created.
    EXPECT_FALSE(exists("out"));
    EXPECT_FALSE(exists("locked/out"));
    EXPECT_EQ(SMALL, bytes("in"));
  }
}

// The input is opened for reading alone: a file watcher sees it closed
// unwritten, never closed after writing. A running program as the input
// is still refused, as a file the user cannot write.
TEST_F(PlimRun, TheInputIsOnlyRead) {
  // Five bytes more than a block, so the watch covers more than one block of reading.
  write("in", random_bytes(BLOCK_SIZE + 5, 23));
  // Non-blocking, so that the loop below ends with a failed read once the queue is empty instead
  // of waiting for more events.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_NE(-1, watch);
  // The watch starts after the test has written the file and before plim runs, so the test's own
  // writing is not counted.
  ASSERT_NE(-1, inotify_add_watch(
                    watch, path("in").c_str(),
                    IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY));
  const RunResult r = run("in out", "1 10 0");
  EXPECT_EQ(0, r.status);
  std::map<std::uint32_t, int> seen;
  // The buffer is read as inotify_event records, so it needs their alignment.
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      ++seen[event->mask];
      // Records vary in length: a fixed header, then len bytes of name. One read may return
      // several, so each step moves by the size of the current one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  // Proves that the watch saw the run; without it, the zero counts below would also pass if no
  // event had arrived.
  EXPECT_GE(seen[IN_OPEN], 1);
  EXPECT_EQ(seen[IN_OPEN], seen[IN_CLOSE_NOWRITE]);
  EXPECT_EQ(0, seen[IN_CLOSE_WRITE]);
  EXPECT_EQ(0, seen[IN_MODIFY]);

  // The checks above have already counted on Windows, so only the rest is left out, with a printed
  // note instead of marking the whole test as skipped.
  if (ON_WINDOWS) {
    std::cout << "[ SKIPPED  ] a running program: not on Windows: needs a "
                 "POSIX program file\n";
    return;
  }
  // With a copy of its own, the test is not refused for lack of permission on the system's file,
  // which would hide the busy error.
  fs::copy_file("/bin/sleep", path("program"));
  // The wait for the program is bounded at 400 tries of 0.05 s, about 20 s. Input from /dev/null
  // keeps plim from waiting for answers should it accept the file.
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

}  // namespace
}  // namespace plim_test
