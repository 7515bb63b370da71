// The closing key press, on a pseudo-terminal: the prompt, one unechoed key,
// and the terminal's settings as they were afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace {

// Reads from `fd` until `text` has arrived or five seconds have passed.
bool readUntil(int fd, const std::string& text, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// A pseudo-terminal. The test keeps its own end of the terminal side open
// so that reading the program's side never sees the terminal hung up, and
// reads the settings through it.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string slaveName;
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
      slaveName = ::ptsname(master);
      slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    }
  }
  ~Terminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  // The prompt is written before the terminal is switched: wait for that.
  bool waitForRawMode() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((localModes() & (ICANON | ECHO)) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::usleep(1000);
    }
    return true;
  }
  tcflag_t localModes() const {
    termios settings{};
    ::tcgetattr(slave, &settings);
    return settings.c_lflag;
  }
};

// Starts the program on the rips `args` with the terminal as its standard
// input and output, or with `input` or `output` in the terminal's place
// where given.
pid_t startOnTerminal(const Terminal& t, const std::filesystem::path& dir,
                      const std::vector<std::string>& args, const std::string& input = "",
                      const std::string& output = "") {
  std::vector<const char*> argv{BITMEND_BINARY};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(t.slaveName.c_str(), O_RDWR);
    const int in = input.empty() ? slave : ::open(input.c_str(), O_RDONLY);
    const int out = output.empty() ? slave : ::open(output.c_str(), O_WRONLY | O_CREAT, 0644);
    if (slave < 0 || in < 0 || out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(slave, 2);
    ::execv(BITMEND_BINARY, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

void makeLowTideRip(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> header = canonicalHeader(26'750'000);
  writeFile(path, std::string(header.begin(), header.end()));
  std::filesystem::resize_file(path, 107'000'044);
}

// Whether the child `pid` has ended, leaving it to be waited for.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Whether the child `pid` ends by itself within about ten seconds, without
// a key: a run that waited instead is ended by the fixture's TearDown.
bool endsWithoutKey(pid_t pid) {
  for (int polls = 0; polls < 10'000; ++polls) {
    if (hasEnded(pid)) return true;
    ::usleep(1000);
  }
  return false;
}

// Whether `pid` is blocked in a read of its standard input: in the switched
// terminal a key already queued would be returned at once, so a run seen
// waiting there has no key to take. Waits (bounded) for the run to get
// there; false when it ended instead.
bool blockedReadingStdin(pid_t pid) {
  const std::string syscallFile = "/proc/" + std::to_string(pid) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (hasEnded(pid)) return false;
    // "NUMBER ARG0 ..." while in a system call, "running" otherwise.
    std::ifstream in(syscallFile);
    long number = -1;
    std::string fd;
    if (in >> number >> fd && number == SYS_read && fd == "0x0") return true;
    ::usleep(1000);
  }
  return false;
}

// Everything the program has written to the terminal so far.
std::string drain(int fd) {
  std::string seen;
  char buffer[256];
  for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 0) > 0;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return seen;
}

// A Low Tide verdict run on a pseudo-terminal; start() takes it up to the
// point where it waits for the key with the terminal switched.
class Pause : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(terminal_.slave, 0) << "no pseudo-terminal";
    makeLowTideRip(dir_ / "rip.wav");
    before_ = terminal_.localModes();
  }
  void start() {
    pid_ = startOnTerminal(terminal_, dir_.path(), {"rip.wav"});
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(readUntil(terminal_.master, "Press any key to continue . . .", seen_)) << seen_;
    ASSERT_TRUE(terminal_.waitForRawMode());
  }
  // A run left waiting by a failed step must not outlive the test.
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int waitForExit() {
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }

  Terminal terminal_;
  TempDir dir_{"pause"};
  tcflag_t before_ = 0;
  pid_t pid_ = -1;
  std::string seen_;
};

}  // namespace

TEST_F(Pause, WaitsForOneUnechoedKeyAndRestoresTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(::write(terminal_.master, "k", 1), 1);
  const int status = waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  readUntil(terminal_.master, "\n", seen_);
  const std::string afterPrompt = seen_.substr(seen_.find("continue . . .") + 14);
  EXPECT_EQ(afterPrompt.find('k'), std::string::npos) << "the key was echoed: " << seen_;
  EXPECT_EQ(terminal_.localModes(), before_);
}

TEST_F(Pause, InterruptedWaitStillRestoresTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(start());
  ::kill(pid_, SIGINT);
  const int status = waitForExit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_EQ(terminal_.localModes(), before_);
}

TEST_F(Pause, KeyTypedBeforeThePromptIsNoAnswer) {
  // Typed while the run is busy: queued on the terminal before the program
  // even starts.
  ASSERT_EQ(::write(terminal_.master, "x", 1), 1);
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(blockedReadingStdin(pid_)) << "the run took the key typed before the prompt";
  ASSERT_EQ(::write(terminal_.master, "k", 1), 1);
  const int status = waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(terminal_.localModes(), before_);
}

TEST_F(Pause, NoPromptAndNoWaitUnlessBothEndsAreTheTerminal) {
  const std::string verdict = "Low Tide does not have any incorrect samples!\n";
  const struct {
    const char* what;
    std::string input, output;  // empty: the terminal
  } cases[] = {
      {"output to a file", "", (dir_ / "out.txt").string()},
      {"input from /dev/null", "/dev/null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "out.txt");
    pid_ = startOnTerminal(terminal_, dir_.path(), {"rip.wav"}, c.input, c.output);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(endsWithoutKey(pid_)) << "the run waits: " << drain(terminal_.master);
    const int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string shown = drain(terminal_.master);
    std::erase(shown, '\r');  // the terminal ends its lines with "\r\n"
    const std::string written = c.output.empty() ? shown : readFile(c.output);
    EXPECT_TRUE(written.ends_with(verdict)) << written;
    EXPECT_EQ(shown.find("Press any key"), std::string::npos) << shown;
    EXPECT_EQ(written.find("Press any key"), std::string::npos) << written;
    EXPECT_EQ(terminal_.localModes(), before_);
  }
}

TEST_F(Pause, AnAlbumWaitsOnceAfterItsLastReport) {
  makeLowTideRip(dir_ / "b.wav");
  pid_ = startOnTerminal(terminal_, dir_.path(), {"rip.wav", "b.wav", "missing.wav"});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(readUntil(terminal_.master, "Press any key to continue . . .", seen_)) << seen_;
  ASSERT_TRUE(terminal_.waitForRawMode());
  ASSERT_EQ(::write(terminal_.master, "k", 1), 1);
  const int status = waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);  // the missing rip
  seen_ += drain(terminal_.master);
  std::erase(seen_, '\r');
  const std::size_t prompt = seen_.find("Press any key");
  // Standard error shares the terminal: the reason follows the message.
  EXPECT_TRUE(seen_.substr(0, prompt).ends_with(
      "missing.wav:\nCould not open file missing.wav!\n"
      "bitmend: cannot open missing.wav: No such file or directory\n"))
      << seen_;
  EXPECT_EQ(seen_.find("Press any key", prompt + 1), std::string::npos) << seen_;
  EXPECT_EQ(terminal_.localModes(), before_);

  // Nothing but load messages: no report to read, no wait.
  pid_ = startOnTerminal(terminal_, dir_.path(), {"missing.wav", "gone.wav"});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(endsWithoutKey(pid_)) << "the run waits: " << drain(terminal_.master);
  EXPECT_EQ(drain(terminal_.master).find("Press any key"), std::string::npos);
  waitForExit();
}
