// The closing key press, on a pseudo-terminal: the prompt, one unechoed key,
// and the terminal's settings as they were afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// Starts the program with the terminal as its standard input and output.
pid_t startOnTerminal(const Terminal& t, const std::filesystem::path& dir, const std::string& arg) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(t.slaveName.c_str(), O_RDWR);
    if (slave < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::execl(BITMEND_BINARY, BITMEND_BINARY, arg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

void makeLowTideRip(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> header = canonicalHeader(26'750'000);
  writeFile(path, std::string(header.begin(), header.end()));
  std::filesystem::resize_file(path, 107'000'044);
}

// A Low Tide verdict run on a pseudo-terminal, up to the point where it
// waits for the key with the terminal switched.
class Pause : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(terminal_.slave, 0) << "no pseudo-terminal";
    makeLowTideRip(dir_ / "rip.wav");
    before_ = terminal_.localModes();
    pid_ = startOnTerminal(terminal_, dir_.path(), "rip.wav");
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
  ASSERT_EQ(::write(terminal_.master, "k", 1), 1);
  const int status = waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  readUntil(terminal_.master, "\n", seen_);
  const std::string afterPrompt = seen_.substr(seen_.find("continue . . .") + 14);
  EXPECT_EQ(afterPrompt.find('k'), std::string::npos) << "the key was echoed: " << seen_;
  EXPECT_EQ(terminal_.localModes(), before_);
}

TEST_F(Pause, InterruptedWaitStillRestoresTheTerminal) {
  ::kill(pid_, SIGINT);
  const int status = waitForExit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_EQ(terminal_.localModes(), before_);
}
