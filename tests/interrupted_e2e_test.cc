// Runs of the built program that do not end as planned: the reader of its
// standard output leaves (`bitmend rip.wav | head -3`), or the run is
// interrupted. The display going away changes nothing of the job; an
// interrupted run leaves the log of the run before it as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

using Drops = std::vector<std::pair<std::uint32_t, int>>;  // (frame, channel)

}  // namespace

TEST(Interrupted, AReaderThatLeavesTakesNothingOfTheJobWithIt) {
  const Drops aDrops = {{1'000'000, 0}, {15'000'000, 1}}, bDrops = {{3'000'000, 1}};
  const struct {
    const char* what;
    std::vector<std::string> args;
    int linesRead;  // the reader leaves after this many lines; 0: before the first
    int exitStatus;
  } cases[] = {
      {"`| head -3`", {"a.wav"}, 3, 0},
      {"a reader gone before the first line", {"a.wav"}, 0, 0},
      {"an album, the reader gone at once", {"a.wav", "b.wav"}, 0, 0},
      {"an album with a file that is no rip", {"a.wav", "notes.txt", "b.wav"}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir full("full_run"), cut("cut_run");
    for (const fs::path* dir : {&full.path(), &cut.path()}) {
      writeMirrorsRip(*dir / "a.wav", aDrops);
      writeMirrorsRip(*dir / "b.wav", bDrops);
      writeFile(*dir / "notes.txt", "hello");
    }
    const RunResult whole = runProgram(BITMEND_BINARY, c.args, full.path());
    ASSERT_EQ(whole.exitStatus, c.exitStatus);

    int readEnd = -1;
    const fs::path errPath = cut / ".stderr";
    const pid_t pid = startIntoPipe(cut.path(), c.args, readEnd, errPath);
    ASSERT_GT(pid, 0);
    const std::string seen = readUntil(readEnd, "\n", c.linesRead);
    ::close(readEnd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
    EXPECT_TRUE(whole.out.starts_with(seen));
    EXPECT_EQ(readFile(errPath), whole.err);
    fs::remove(errPath);

    EXPECT_EQ(sortedEntries(cut.path()), sortedEntries(full.path()));
    for (const std::string& name : sortedEntries(full.path())) {
      EXPECT_TRUE(readFile(cut / name) == readFile(full / name)) << name;
    }
    EXPECT_NE(readFile(cut / "log.txt").find("1 suspicious sample(s)"), std::string::npos);
  }
}

TEST(Interrupted, SigintDuringTheScanLeavesThePreviousLogByteForByte) {
  // The pipe is left unread once the scan of the last rip named has begun:
  // its progress output is far more than the pipe and the output buffer
  // hold, so the scan cannot end before the signal comes.
  const std::string previous = "a.wav:\nthe log of the run before, cut mid-li";
  const struct {
    const char* what;
    std::vector<std::string> args;
    int scansBegun;
  } cases[] = {
      {"one rip", {"a.wav"}, 1},
      // The first rip's log is complete when the second is scanned: it
      // still waits for the end of the run.
      {"the second rip of an album", {"a.wav", "b.wav"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("sigint_log");
    writeMirrorsRip(dir / "a.wav", {{1'000'000, 0}});
    writeMirrorsRip(dir / "b.wav", {{2'000'000, 1}});
    writeFile(dir / "log.txt", previous);
    const std::vector<std::string> before = sortedEntries(dir.path());

    int readEnd = -1;
    const fs::path errPath = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    const pid_t pid = startIntoPipe(dir.path(), c.args, readEnd, errPath, 4096);
    ASSERT_GT(pid, 0);
    const std::string seen =
        readUntil(readEnd, "File treated as: Keep Watch Of Mirrors\n", c.scansBegun);
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(readEnd);
    fs::remove(errPath);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << "\n" << seen;

    EXPECT_EQ(readFile(dir / "log.txt"), previous);
    // Nor a copy of the rip being scanned, nor a temporary of either.
    std::vector<std::string> want = before;
    if (c.scansBegun == 2) want = {"a.wav", "a_fixed.wav", "b.wav", "log.txt"};
    EXPECT_EQ(sortedEntries(dir.path()), want);
  }
}
