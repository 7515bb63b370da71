// The repair scan: five passes over the whole recording, each with its
// detector, threshold, stride and screen (pass_table.h). runScan makes the
// one choice of how a pass runs: the fast walk (fast_walk.h) where the
// pass's screen fits its window, else the plain pass (plain_pass.h).
#pragma once

#include <cstdint>

#include "repair/repair.h"
#include "scan/scan_progress.h"

// Runs every pass of passTable(track.id) over the track's frames, its
// repairs counted, logged and recorded in `repairs`, telling `progress` how
// far each pass has come.
void runScan(const TrackSamples& track, RepairState& repairs, ScanProgress& progress);
