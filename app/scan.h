// The repair scan: five passes over the whole recording, each with its
// detector, threshold and stride.
#pragma once

#include <array>
#include <cstdint>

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
};

inline constexpr std::size_t kPassCount = 5;

// The pass table; pass 4's detector depends on the track.
std::array<ScanPass, kPassCount> passTable(TrackId track);

// Runs every pass of passTable(loadedTrack) over the recording.
void runScan(std::uint32_t frameCount);

// One pass: visits frames from 3 on, calls the detector for both channels,
// drives the progress display. `lastBarCell` is carried across passes.
void runPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell);
