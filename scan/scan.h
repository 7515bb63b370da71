// The repair scan: five passes over the whole recording, each with its
// detector, threshold, stride and screen (pass_table.h). runPass is the
// plain statement of a pass (plain_pass.cc), kept as the reference;
// runScreenedPass does the same work judging blocks of frames with the
// pass's screen first (fast_walk.cc, block_screen.h).
#pragma once

#include <cstdint>

#include "scan/pass_table.h"
#include "scan/scan_progress.h"

// Runs every pass of passTable(loadedTrack) over the recording, each with
// its screen, telling `progress` how far each pass has come.
void runScan(std::uint32_t frameCount, ScanProgress& progress);

// One pass: visits frames from 3 on, calls the detector for both channels,
// tells `progress`. `lastBarCell` is carried across passes. The screen is
// not used: the detector judges every visited frame.
void runPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell,
             ScanProgress& progress);

// The same pass with the pass's screen (the plain runPass without one):
// the same visited frames, repairs, log lines and progress output.
void runScreenedPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell,
                     ScanProgress& progress);
