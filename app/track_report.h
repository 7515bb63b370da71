// The part of a report every scanned track has, alone or in a disc image:
// its scan with the progress bars, then its totals on the console and in
// the log.
#pragma once

#include <cstdint>
#include <string>

class RunLog;

// Scans the loaded track's `frameCount` frames, its repair lines going to
// the run's log under `logName`, then prints the totals on both.
void scanAndReport(RunLog& runLog, const std::string& logName, std::uint32_t frameCount);
