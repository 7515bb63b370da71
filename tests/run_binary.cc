/*
 * Runs a built program in a child process and gathers what it left, either whole through files or
 * live through a pipe, and supplies the scratch directories and file helpers that go with it. Both
 * ways of starting build their argument vector before the fork, and a child whose setup or exec
 * fails leaves with status 127. A whole run is waited for here, while a piped one is handed back
 * still running, so its caller must reap it and close the read end.
 */
#include "tests/run_binary.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// `head` with `args` after it, as the argument vector of an exec: pointers
// into `head`, which must outlive it, ended by a null.
std::vector<char*> argvOf(std::vector<std::string>& head, const std::vector<std::string>& args) {
  // All strings go in before any pointer is taken, since growing the vector can move them.
  head.insert(head.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : head) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingDirectory, bool closedInput) {
  const std::filesystem::path outPath = workingDirectory / ".run_stdout";
  const std::filesystem::path errPath = workingDirectory / ".run_stderr";
  const std::filesystem::path reportPath = workingDirectory / ".run_usage";
  // Through the launcher, so that the program's peak memory is its own
  // (run_launcher.cc): it runs the program and reports on descriptor 3 how
  // it ended.
  std::vector<std::string> argvStrings{RUN_LAUNCHER_BINARY, program};
  const std::vector<char*> argv = argvOf(argvStrings, args);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int report = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A report descriptor below 3 would be overwritten by the dup2 calls that follow.
    if (in < 0 || out < 0 || err < 0 || report < 3 || ::chdir(workingDirectory.c_str()) != 0) {
      ::_exit(127);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // A descriptor already at 0, 1 or 2 is itself the standard stream and must stay open.
    for (const int fd : {in, out, err}) {
      if (fd > 2) ::close(fd);
    }
    if (report != 3) {
      ::dup2(report, 3);
      ::close(report);
    }
    // Closed last, so the program finds no descriptor 0 at all instead of an empty input.
    if (closedInput) ::close(0);
    ::execv(RUN_LAUNCHER_BINARY, argv.data());
    ::_exit(127);
  }
  RunResult result;
  int launcherStatus = 0;
  if (pid < 0 || ::waitpid(pid, &launcherStatus, 0) != pid) return result;
  int status = 0;
  long maxRssKiB = 0;
  std::istringstream report(readFile(reportPath));
  // Two statuses are in play: the launcher's own, and the program's wait status as the report's
  // first number. On Linux a report of "256 5120" gives exit status 1 and 5120 KiB; a program
  // ended by a signal leaves exitStatus at its default.
  if (WIFEXITED(launcherStatus) && WEXITSTATUS(launcherStatus) == 0 &&
      report >> status >> maxRssKiB) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    result.maxRssKiB = maxRssKiB;
  }
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  // Removed so that a later listing of the working directory shows only what the program left.
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  std::filesystem::remove(reportPath);
  return result;
}

TempDir::TempDir(const std::string& tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("bitmend_" + tag + "_XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> sortedEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Only a whole line of digits and the tail is masked: "12 seconds elapsed" becomes "N seconds
// elapsed", while "took 12 seconds elapsed" stays.
std::string maskSeconds(const std::string& out) {
  const std::string tail = " seconds elapsed";
  std::string masked;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = std::min(out.find('\n', start), out.size());
    const std::string line = out.substr(start, end - start);
    const std::size_t digits = line.find_first_not_of("0123456789");
    const bool seconds = digits > 0 && digits != std::string::npos && line.substr(digits) == tail;
    masked += (seconds ? "N" + tail : line) + (end < out.size() ? "\n" : "");
    start = end + 1;
  }
  return masked;
}

pid_t startIntoPipe(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    int& readEnd, const std::filesystem::path& errPath, int pipeSize,
                    const std::vector<std::string>& launcher) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  if (pipeSize > 0) ::fcntl(ends[1], F_SETPIPE_SZ, pipeSize);
  std::vector<std::string> argvStrings = launcher;
  argvStrings.push_back(BITMEND_BINARY);
  const std::vector<char*> argv = argvOf(argvStrings, args);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Blocked and ignored signals survive an exec, so the child drops what it inherited from the
    // test process.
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
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  // With the parent's write end closed, reads can reach end of file once the child's side is gone.
  readEnd = ends[0];
  return pid;
}

// Searches everything read so far on each pass, so a marker split between two reads is still
// found. The result may run past the marker, or hold too few of them if the input ended first.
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
