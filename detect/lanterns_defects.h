// Pass 4's detector on "Lanterns Over The Weir" and the scan's screen for
// it. Its rule table (the nine first-pair rows, the gate, the lone pair,
// the busy tail and the second pair) heads lanterns_defects.cc, and the
// screen is derived there from the rows and the gate, so this header only
// declares it.
#pragma once

#include <cstdint>

#include "detect/screen_bounds.h"
#include "repair/repair.h"

// Pass 4 on "Lanterns Over The Weir": a dropped pair at frames f and f+1 of
// the current channel, alone or followed by a second one at f+3 and f+4.
std::uint32_t detectLanternsDefects(const TrackSamples& track, RepairState& repairs,
                                    std::uint32_t frame);

// Pass 4's screen on this track, derived in lanterns_defects.cc from the
// loosest pair row and the gate.
extern const PassScreen kLanternsDefectsScreen;
