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

// The program started in `dir` with its standard output the write end of a
// pipe, whose read end is returned in `readEnd`; standard input is
// /dev/null, standard error goes to `errPath`. SIGPIPE and SIGINT have their
// default actions in it, whatever this process has.
pid_t startIntoPipe(const fs::path& dir, const std::vector<std::string>& args, int& readEnd,
                    const fs::path& errPath, int pipeSize = 0) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  if (pipeSize > 0) ::fcntl(ends[1], F_SETPIPE_SZ, pipeSize);
  std::vector<std::string> argvStrings{BITMEND_BINARY};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(ends[1], 1);
    ::dup2(err, 2);
    ::close(ends[0]);
    ::close(ends[1]);
    ::execv(BITMEND_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  readEnd = ends[0];
  return pid;
}

// Reads from `fd` until what was read holds `marker` `times` times (or the
// pipe ends); returns all that was read.
std::string readUntil(int fd, const std::string& marker, int times) {
  std::string got;
  char buffer[256];
  for (;;) {
    int seen = 0;
    for (std::size_t at = got.find(marker); at != std::string::npos; at = got.find(marker, at + 1))
      ++seen;
    if (seen >= times) return got;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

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
