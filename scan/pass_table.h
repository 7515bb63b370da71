// The pass table: for each of the five passes its detector, threshold,
// stride, reach and screen. The screens' bounds come from the detectors'
// headers (detect/), beside the rules they are implied by.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "detect/screen_bounds.h"
#include "image/tracks.h"
#include "repair/repair.h"

// Judges frame f of the current channel of the track, repairs through
// repairRun, returns the score.
using Detector = std::uint32_t (*)(const TrackSamples& track, RepairState& repairs,
                                   std::uint32_t frame);

struct ScanPass {
  Detector detect;
  // A visited frame whose larger channel score exceeds this is followed by
  // the next frame; otherwise the scan moves on by the stride.
  std::uint32_t threshold;
  std::uint32_t stride;
  // How many frames past f the detector may read (it never reads more than
  // three before): a frame is judged only when its whole window is held.
  std::uint32_t reach;
  PassScreen screen{};
};

inline constexpr std::size_t kPassCount = 5;

// The pass threshold as a score compares with it: scores stay below
// 8 * 131070, so it compares the same in 32 signed bits.
inline std::int32_t signedThreshold(const ScanPass& pass) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(pass.threshold, INT32_MAX));
}

// The pass table; pass 4's detector depends on the track.
std::array<ScanPass, kPassCount> passTable(TrackId track);
