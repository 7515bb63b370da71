// The part of a report every scanned track has, alone or in a disc image:
// its scan with the progress bars, then its totals on the console and in
// the log.
#pragma once

#include <string>

#include "repair/repair.h"

class Report;
class RunLog;

// Scans the track, its repair lines going to the run's log under `logName`
// and its runs into `record`, then prints its totals on both.
void scanAndReport(Report& report, RunLog& runLog, const std::string& logName,
                   const TrackSamples& track, RepairRecord& record);
