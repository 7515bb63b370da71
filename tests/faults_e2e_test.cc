// The built program when its surroundings fail or surprise: a log that
// cannot be created or written, a log that is a link, and a run ended by a
// signal while the copy is being written.
// (A copy that cannot be written for a full disk is in bitmend_e2e_test.cc.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/writer.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

std::uint64_t samplePositionOf(std::uint32_t frame, int channel) {
  return 44 + 4 * static_cast<std::uint64_t>(frame) + 2 * static_cast<std::uint64_t>(channel);
}

}  // namespace

TEST(Faults, LogThatCannotBeCreatedSaysWhyAndLosesItsLinesButNotTheRepair) {
  TempDir dir("nolog");
  fs::create_directory(dir / "log.txt");
  const std::vector<std::pair<std::uint32_t, int>> drops = {{1'000'000, 0}, {15'000'000, 1}};
  writeMirrorsRip(dir / "rip.wav", drops);

  const RunResult r = runProgram(BITMEND_BINARY, {"rip.wav"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, std::string("bitmend: cannot write log.txt: ") + std::strerror(EISDIR) + "\n");
  EXPECT_NE(r.out.find("\n1 suspicious samples in left channel\n"
                       "1 suspicious samples in right channel\n"
                       "2 samples fixed\n"
                       "Writing fixed file...\n"),
            std::string::npos);
  EXPECT_TRUE(r.out.ends_with(" seconds elapsed\n"));
  EXPECT_TRUE(fs::is_directory(dir / "log.txt"));
  EXPECT_TRUE(fs::is_empty(dir / "log.txt"));

  std::string want = readFile(dir / "rip.wav");
  for (const auto& [frame, channel] : drops)
    want.replace(samplePositionOf(frame, channel), 2, "\0\0", 2);
  EXPECT_TRUE(readFile(dir / "rip_fixed.wav") == want);
}

TEST(Faults, LogThatCannotBeWrittenSaysWhyOnceAndTheRunGoesOn) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir("fulllog");
  fs::create_symlink("/dev/full", dir / "log.txt");
  writeMirrorsRip(dir / "a.wav", {{1'000'000, 0}});
  writeMirrorsRip(dir / "b.wav", {{2'000'000, 1}});

  // Two scans into the same log: its failure is told once.
  const RunResult r = runProgram(BITMEND_BINARY, {"a.wav", "b.wav"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, std::string("bitmend: cannot write log.txt: ") + std::strerror(ENOSPC) + "\n");
  EXPECT_TRUE(fs::exists(dir / "a_fixed.wav"));
  EXPECT_TRUE(fs::exists(dir / "b_fixed.wav"));
}

TEST(Faults, SignalWhileWritingTheCopyLeavesNoTemporaryFile) {
  // The signal lands at various points around the write: before the copy is
  // begun, while it is written, after it is in place. Whatever the moment,
  // the directory holds either the finished copy or none, and never the
  // temporary ".bitmend-XXXXXX".
  TempDir dir("signal");
  writeMirrorsRip(dir / "rip.wav", {});
  const std::string input = readFile(dir / "rip.wav");
  const fs::path outPath = dir / "out.txt";

  for (const int signal : {SIGTERM, SIGINT}) {
    for (const int delayMs : {0, 1, 3, 10, 30}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delayMs) + " ms");
      fs::remove(dir / "rip_fixed.wav");
      fs::remove(outPath);  // or the last run's output would end the wait at once
      const pid_t pid = ::fork();
      if (pid == 0) {
        // Default dispositions and nothing blocked, whatever this process
        // inherited: the program installs its own handlers for the write.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::execl(BITMEND_BINARY, BITMEND_BINARY, "rip.wav", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ASSERT_GT(pid, 0);

      // Wait (bounded) for the scan to finish and the write to begin.
      bool writing = false;
      for (int polls = 0; polls < 600'000 && !writing; ++polls) {
        writing = readFile(outPath).find("Writing fixed file...") != std::string::npos;
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      ::kill(pid, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(writing) << readFile(outPath);

      // Ended by the signal, or finished before it came.
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal);
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      for (const std::string& name : sortedEntries(dir.path())) {
        EXPECT_FALSE(name.starts_with(kTemporaryPrefix)) << name;
      }
      if (fs::exists(dir / "rip_fixed.wav")) {
        EXPECT_TRUE(readFile(dir / "rip_fixed.wav") == input);
      }
    }
  }
}

TEST(Faults, LogThroughALinkIsReplacedWhereTheLinkLeads) {
  // log.txt is put in place through a temporary and a rename; a link named
  // log.txt stays a link, and the file it leads to gets the log.
  TempDir dir("linklog");
  fs::create_directory(dir / "logs");
  writeFile(dir / "logs" / "run.txt", "the log of the run before\n");
  fs::create_symlink("logs/run.txt", dir / "log.txt");
  writeMirrorsRip(dir / "rip.wav", {{1'000'000, 0}});

  const RunResult r = runProgram(BITMEND_BINARY, {"rip.wav"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_symlink(dir / "log.txt"));
  EXPECT_TRUE(readFile(dir / "logs" / "run.txt").starts_with("1 suspicious sample(s) in left "));
  EXPECT_EQ(sortedEntries(dir / "logs"), std::vector<std::string>{"run.txt"});
}

// A script may start the program with a standard stream closed. Whatever
// is closed, nothing the run writes to the streams lands in a file it
// opens: log.txt holds the log alone and the copy its audio, and the exit
// status is the run's.
TEST(Faults, ClosedStandardStreamsTakeNoFileOfTheRun) {
  TempDir dir("closed-streams");
  writeMirrorsRip(dir / "rip.wav", {{20'000, 1}});
  const struct {
    const char* what;
    std::vector<int> closed;
  } cases[] = {{"standard error", {2}},
               {"standard output", {1}},
               {"standard input", {0}},
               // The rip's descriptor takes 0 and the log's scratch file 2.
               {"standard input and standard error", {0, 2}},
               {"all three", {0, 1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "log.txt");
    fs::remove(dir / "rip_fixed.wav");
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
      const int quiet = ::open("/dev/null", O_RDWR);
      for (const int fd : {0, 1, 2}) {
        if (std::find(c.closed.begin(), c.closed.end(), fd) == c.closed.end()) ::dup2(quiet, fd);
      }
      for (const int fd : c.closed) ::close(fd);
      if (quiet > 2) ::close(quiet);
      // The missing file's reason goes to standard error before the rip is
      // scanned, once the log's scratch file may already be open.
      ::execl(BITMEND_BINARY, BITMEND_BINARY, "rip.wav", "missing.wav",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // for missing.wav
    const std::string log = readFile(dir / "log.txt");
    EXPECT_EQ(log.rfind("rip.wav:\n1 suspicious sample(s) in right channel at 0:0.453515, frame "
                        "20000\n",
                        0),
              0u)
        << log;
    EXPECT_EQ(log.find("bitmend"), std::string::npos) << log;
    EXPECT_EQ(log.find("File size"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dir / "rip_fixed.wav"));
  }
}
