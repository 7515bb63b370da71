// The built program ended by a signal at exact moments of writing its copy,
// on a file system with unnamed files (tmpfs): whatever ends it, the
// directory holds the input and either the older copy or the whole new one,
// never a part of one under any name.
//
// A run of an 80 MB rip writes its copy in a few milliseconds, too fast to
// hit by sending a signal after a delay. So the test traces the run's system
// calls (ptrace) and stops it at the moment itself: just after the write that
// filled the copy's file, before it has a name, or just after the complete
// file was linked in under its temporary name, before the rename. The run
// stands still there while the signal is sent, so every case hits the same
// moment on every machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory on /dev/shm (tmpfs), removed with the object; empty
// path() when there is none to be had.
class ShmDir {
 public:
  ShmDir() {
    std::string pattern = "/dev/shm/bitmend_killed_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = fs::canonical(pattern);
  }
  ~ShmDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ShmDir(const ShmDir&) = delete;
  ShmDir& operator=(const ShmDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool takesUnnamedFiles(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether descriptor `fd` of process `pid` is a file in `dir`, named or not
// (an unnamed one shows as "DIR/#INODE (deleted)").
bool isFileIn(pid_t pid, std::uint64_t fd, const fs::path& dir) {
  std::error_code error;
  const fs::path target =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return !error && target.string().starts_with(dir.string() + "/");
}

enum class Moment {
  CopyFilled,  // a write into the copy's file in `dir` has returned
  CopyNamed,   // a linkat has returned 0: the temporary name exists
};

// The exit status of a child that may not be traced here (a seccomp filter
// or the kernel's ptrace policy).
constexpr int kNoTracing = 126;

struct Traced {
  bool reached = false;  // the moment came and the signal was sent
  int status = 0;        // the run's wait status
};

// Runs the program on `input` in `workingDirectory`, traced, and sends
// `signal` when `moment` comes for a file in `dir`; then lets it go on,
// signals included, until it ends.
Traced runSignalledAt(const fs::path& input, const fs::path& workingDirectory, const fs::path& dir,
                      Moment moment, int signal) {
  Traced traced;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Default dispositions and nothing blocked, whatever this process
    // inherited: the program sets up its own for the write.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(signal, SIG_DFL);
    const int quiet = ::open("/dev/null", O_RDWR);
    if (quiet < 0 || ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
    ::dup2(quiet, 0);
    ::dup2(quiet, 1);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoTracing);
    ::execl(BITMEND_BINARY, BITMEND_BINARY, input.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0 || ::waitpid(pid, &traced.status, 0) != pid) return traced;  // stopped at exec
  // A test that fails half-way must not leave the run stopped for ever.
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);

  std::uint64_t call = 0, firstArgument = 0;
  int pass = 0;  // a signal the run received, handed on to it
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, pass);
    pass = 0;
    if (::waitpid(pid, &traced.status, 0) != pid) return traced;
    if (WIFEXITED(traced.status) || WIFSIGNALED(traced.status)) return traced;
    if (!WIFSTOPPED(traced.status)) continue;
    if (WSTOPSIG(traced.status) != (SIGTRAP | 0x80)) {
      pass = WSTOPSIG(traced.status);
      continue;
    }
    __ptrace_syscall_info info{};
    ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      call = info.entry.nr;
      firstArgument = info.entry.args[0];
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_EXIT || traced.reached) continue;
    const bool now = moment == Moment::CopyFilled ? call == SYS_write && info.exit.rval > 0 &&
                                                        isFileIn(pid, firstArgument, dir)
                                                  : call == SYS_linkat && info.exit.rval == 0;
    if (now) {
      ::kill(pid, signal);
      traced.reached = true;
    }
  }
}

}  // namespace

TEST(KilledWrite, NothingButTheOlderOrTheWholeCopyIsLeft) {
  ShmDir shm;
  if (shm.path().empty() || !takesUnnamedFiles(shm.path())) {
    GTEST_SKIP() << "no tmpfs with unnamed files on /dev/shm";
  }
  const fs::path input = shm.path() / "rip.wav";
  const fs::path copy = shm.path() / "rip_fixed.wav";
  {
    // A silent Keep Watch Of Mirrors rip: a hole, taking no memory.
    const std::vector<std::uint8_t> header = canonicalHeader(20'000'000);
    writeFile(input, std::string(header.begin(), header.end()));
    fs::resize_file(input, 80'000'044);
  }
  TempDir work("killed_cwd");  // log.txt goes here, away from the copy

  const struct {
    const char* what;
    Moment moment;
    int signal;
    bool older;     // an older copy lies there before the run
    bool replaced;  // the new copy is in place afterwards
  } cases[] = {
      // The file is filled but has no name: nothing of it can be left.
      {"SIGKILL once the copy is filled", Moment::CopyFilled, SIGKILL, false, false},
      {"SIGKILL once the copy is filled, over an older one", Moment::CopyFilled, SIGKILL, true,
       false},
      {"SIGTERM once the copy is filled, over an older one", Moment::CopyFilled, SIGTERM, true,
       false},
      // A signal the run can answer waits while the name exists: the rename
      // completes, then the run ends. (SIGKILL here, for the length of a
      // rename, is the one way left to leave the temporary name.)
      {"SIGTERM once the copy has its temporary name", Moment::CopyNamed, SIGTERM, true, true},
      {"SIGINT once the copy has its temporary name", Moment::CopyNamed, SIGINT, false, true},
  };
  const std::string inputBytes = readFile(input);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : entries(shm.path())) {
      if (name != "rip.wav") fs::remove(shm.path() / name);  // what an earlier case left
    }
    if (c.older) writeFile(copy, "an older copy");
    const Traced run = runSignalledAt(input, work.path(), shm.path(), c.moment, c.signal);
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == kNoTracing) {
      GTEST_SKIP() << "processes may not be traced here";
    }
    ASSERT_TRUE(run.reached) << "the run never got there, status " << run.status;
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.signal) << run.status;

    std::vector<std::string> want = {"rip.wav"};
    if (c.older || c.replaced) want.push_back("rip_fixed.wav");
    EXPECT_EQ(entries(shm.path()), want);
    if (c.replaced) {
      EXPECT_TRUE(readFile(copy) == inputBytes);
    } else if (c.older) {
      EXPECT_EQ(readFile(copy), "an older copy");
    }
  }
}
