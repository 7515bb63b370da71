// One rip's run, everything a run of that rip alone prints after its
// banner: load, size and length, then the scan, totals, copy and elapsed
// time, or the verdict of a clean track.
#pragma once

#include <string>

#include "app/outcome.h"

// Runs the rip `name` (as given on the command line), its log going to the
// run's log.txt; the image is released again before it returns. A file of
// no track's size that holds its own cue sheet is run as a disc image.
RipOutcome repairRip(const std::string& name);
