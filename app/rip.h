// One rip's run, everything a run of that rip alone prints after its
// banner: load, size and length, then the scan, totals, copy and elapsed
// time, or the verdict of a clean track.
#pragma once

#include "app/outcome.h"

struct Job;
class Report;
class RunLog;

// Runs the planned rip (its file open since the plan), its log going to
// `runLog`; the image is released again before it returns. A file of no
// track's size that holds its own cue sheet is run as a disc image; one
// that is a track of a sheet of per-track rips is left as it is, as a
// disc image's track of no known size is.
RipOutcome repairRip(const Job& job, Report& report, RunLog& runLog);
