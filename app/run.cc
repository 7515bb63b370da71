// The run sequence: banner, arguments, then one rip's run or an album's,
// the closing key press and the exit status.
#include "app/run.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/album.h"
#include "app/pause.h"
#include "app/run_log.h"

int runBitmend(int argc, const char* const* argv) {
  // The console output is a display, not the job: when its reader goes away
  // (`bitmend rip.wav | head -3`), the write fails with EPIPE instead of
  // ending the program, std::cout turns bad and writes nothing more, and the
  // copies and log.txt are made as in any run. Nothing looks at std::cout's
  // state, so the exit status is that of the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::cout << "bitmend - wave repair for Vandrel 2, written by Odo Vantreek" << std::endl;
  if (argc < 2) {
    std::cout << "Usage: bitmend filename.wav" << std::endl;
    return 0;
  }
  // A script must be able to tell a run that did its job from one that did
  // not: 1 for every load message, a copy that could not be written or was
  // refused, in any of the rips named; the usage line asked nothing of it.
  bool reachedReport = false;
  bool failed = false;
  if (argc == 2) {
    const RipOutcome rip = repairNamed(argv[1]);
    reachedReport = rip.loaded;
    failed = !rip.done;
  } else {
    const AlbumOutcome album = repairAlbum(std::vector<std::string>(argv + 1, argv + argc));
    reachedReport = album.anyLoaded;
    failed = album.anyFailed;
  }
  closeRunLog();
  // After nothing but load messages there is no report to read at leisure.
  if (reachedReport) waitForKeyPress();
  return failed ? 1 : 0;
}
