// The fast walk of a pass: the plain pass's work (plain_pass.h) from the
// flags the pass's block screen (block_screen.h) gives a block of frames
// at a time, calling the detector only where it might repair.
#pragma once

#include <cstdint>

#include "repair/repair.h"
#include "scan/curvature_summary.h"
#include "scan/pass_table.h"
#include "scan/scan_progress.h"

// The pass with its screen, for a pass whose screen fits its window
// (screenFitsWindow): the same visited frames, repairs, log lines and
// progress as runPass. It passes over the blocks `summary` shows quiet, and
// keeps it up to date with its repairs; a summary not taken (valid false)
// shows none.
void runScreenedPass(const ScanPass& pass, const TrackSamples& track, RepairState& repairs,
                     CurvatureSummary& summary, std::uint32_t& lastBarCell, ScanProgress& progress);
