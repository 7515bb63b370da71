// The plain pass: the statement of what a pass does, frame by frame, with
// both detector calls at every visited frame. The fast walk (fast_walk.h)
// is tested against it, and runScan takes it for a pass whose screen the
// fast walk cannot use.
#pragma once

#include <cstdint>

#include "repair/repair.h"
#include "scan/pass_table.h"
#include "scan/scan_progress.h"

// One pass over the track's frames: visits frames from 3 on, calls the
// detector for both channels, tells `progress`. `lastBarCell` is carried
// across passes. The screen is not used: the detector judges every visited
// frame.
void runPass(const ScanPass& pass, const TrackSamples& track, RepairState& repairs,
             std::uint32_t& lastBarCell, ScanProgress& progress);
