// The run sequence: banner, arguments, the plan of the whole run, then
// its execution, log.txt, the closing key press and the exit status.
#include "app/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/execute.h"
#include "app/pause.h"
#include "app/plan.h"
#include "app/report.h"
#include "app/run_log.h"

namespace {

// A script may start the program with a standard stream closed (`2>&-`,
// `<&-`). The first file the run opens would then take that descriptor,
// and what is written to the stream would land in the file: a "cannot
// open" line inside log.txt. Each closed one is opened on /dev/null before
// anything else is opened, as careful daemons do.
void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

int runBitmend(int argc, const char* const* argv) {
  openClosedStandardStreams();
  // The console output is a display, not the job: when its reader goes away
  // (`bitmend rip.wav | head -3`), the write fails with EPIPE instead of
  // ending the program, std::cout turns bad and writes nothing more, and the
  // copies and log.txt are made as in any run. Nothing looks at std::cout's
  // state, so the exit status is that of the run.
  std::signal(SIGPIPE, SIG_IGN);
  Report report(std::cout, std::cerr, ::isatty(STDOUT_FILENO) != 0);
  report.line("bitmend - wave repair for Vandrel 2, written by Odo Vantreek");
  if (argc < 2) {
    report.line("Usage: bitmend filename.wav");
    return 0;
  }
  // Everything the run will do is decided before anything is scanned.
  const RunPlan plan = planRun(std::vector<std::string>(argv + 1, argv + argc));
  RunLog runLog;
  // A script must be able to tell a run that did its job from one that did
  // not: 1 for every load message, a copy that could not be written or was
  // refused, in any of the rips named; the usage line asked nothing of it.
  const RunOutcome run = executeRun(plan, argc > 2, report, runLog);
  // The repairs and copies stand whether or not the log could be written.
  std::string why;
  if (!runLog.close(plan.logRefusal, &why)) report.reason("cannot write log.txt: " + why);
  // After nothing but load messages there is no report to read at leisure.
  if (run.anyLoaded) waitForKeyPress(report);
  return run.anyFailed ? 1 : 0;
}
