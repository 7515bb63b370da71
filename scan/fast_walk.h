// The fast walk of a pass: the plain pass's work (plain_pass.h) from the
// flags the pass's block screen (block_screen.h) gives a block of frames
// at a time, calling the detector only where it might repair.
#pragma once

#include <cstdint>

#include "scan/pass_table.h"
#include "scan/scan_progress.h"

// The pass with its screen, for a pass whose screen fits its window
// (screenFitsWindow): the same visited frames, repairs, log lines and
// progress as runPass. It keeps the curvature summary, where one is held,
// up to date with its repairs.
void runScreenedPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell,
                     ScanProgress& progress);
