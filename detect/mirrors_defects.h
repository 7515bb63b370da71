// Pass 4's detector on "Keep Watch Of Mirrors" and the scan's screen for
// it. Its rule table (the six pair rows, the gate, the lone pair, the busy
// tail, the run of five and the two pairs) heads mirrors_defects.cc, and
// the screen is derived there from the rows and the gate, so this header
// only declares it.
#pragma once

#include <cstdint>

#include "detect/screen_bounds.h"
#include "repair/repair.h"

// Pass 4 on "Keep Watch Of Mirrors": low samples from frame f of the current
// channel on, as a lone pair, a run of five, or two pairs around frame f+2.
std::uint32_t detectMirrorsDefects(const TrackSamples& track, RepairState& repairs,
                                   std::uint32_t frame);

// Pass 4's screen on this track, derived in mirrors_defects.cc from the
// loosest pair row and the gate.
extern const PassScreen kMirrorsDefectsScreen;
