// One rip's run, everything a run of that rip alone prints after its
// banner: load, size and length, then the scan, totals, copy and elapsed
// time, or the verdict of a clean track.
#pragma once

#include <string>

struct RipOutcome {
  // The rip passed loading, so its run reached a report (and a run of it
  // alone would wait for the key press).
  bool loaded = false;
  // It did its job: the copy was written, or a clean track got its verdict.
  bool done = false;
};

// Runs the rip `name` (as given on the command line), its log going to the
// run's log.txt; the image is released again before it returns.
RipOutcome repairRip(const std::string& name);
