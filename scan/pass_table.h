// The pass table: for each of the five passes its detector, threshold,
// stride, reach and screen. The screens' bounds come from the detectors'
// headers (detect/), beside the rules they are implied by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "detect/screen_bounds.h"
#include "image/audio_image.h"

using Detector = std::uint32_t (*)(std::uint32_t frame);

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

// The pass table; pass 4's detector depends on the track.
std::array<ScanPass, kPassCount> passTable(TrackId track);
