// The launcher the end-to-end tests start a program through:
//
//   bitmend_run_launcher PROGRAM [ARG ...]   (descriptor 3 open for writing)
//
// It forks and execs PROGRAM with the arguments and the standard
// descriptors it was given, waits for it and writes to descriptor 3 one
// line, "STATUS MAXRSS": the raw wait status and the
// program's peak resident set in KiB. A program forked straight from the
// test binary has the test binary's memory counted in its peak (a forked
// child starts with its parent's pages, and exec keeps the high-water mark
// they made); forked from this small process it starts from the
// launcher's few pages, so the peak is the program's own however large the
// test binary has grown. Exits 0 once the report is written, 126 where it
// could not start the program or report.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  constexpr int kReportFd = 3;
  if (argc < 2) return 126;
  // The program gets the descriptors it would have got without the
  // launcher, and not this one.
  if (::fcntl(kReportFd, F_SETFD, FD_CLOEXEC) != 0) return 126;
  const pid_t pid = ::fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return 126;
  const std::string line = std::to_string(status) + " " + std::to_string(usage.ru_maxrss) + "\n";
  const bool written =
      ::write(kReportFd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(kReportFd) == 0 && written ? 0 : 126;
}
