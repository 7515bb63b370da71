// The repair scan: five passes over the whole recording, each with its
// detector, threshold and stride.
#pragma once

#include <array>
#include <cstdint>

#include "image/audio_image.h"

using Detector = std::uint32_t (*)(std::uint32_t frame);

// What the scan may take for granted about a pass's detector, so that it can
// judge most frames from the samples alone, a block of frames at a time,
// and call the detector only where it might repair. With x(k) the sample of
// frame f+k in one channel and d2(k) = x(k-1) - 2x(k) + x(k+1):
//   - the detector's score is |d2(scoreFrom)| + ... + |d2(scoreTo)|, and
//   - it repairs nothing unless x(-1) - x(0) > fallAbove, x(0) .. x(run-1)
//     are all below 16384, x(run) - x(run-1) > riseAbove and its score is
//     above scoreAbove,
//   - nor unless every step inside the run, x(k+1) - x(k) for k from 0 to
//     run-2, is less than innerStepBelow in magnitude (when it is not 0),
//   - nor unless, with R the score of the window with x(0) .. x(run-1)
//     raised by 16384, repairedTimes * R < scoreTimes * S + slack or
//     R < repairedBelow (when repairedTimes is not 0).
// Each bound is implied by the detector's table; a call where one fails
// returns just the score. Checked builds make every call anyway and stop
// the program where a call and its screen disagree.
struct PassScreen {
  bool enabled = false;  // without a screen the detector judges every visited frame
  std::int32_t scoreFrom = 0, scoreTo = 0;
  std::int32_t fallAbove = 0;
  std::int32_t run = 1;
  std::int32_t riseAbove = 0;
  std::int32_t scoreAbove = -1;
  std::int32_t innerStepBelow = 0;
  std::int32_t repairedTimes = 0, scoreTimes = 0, slack = 0, repairedBelow = 0;
};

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

// Runs every pass of passTable(loadedTrack) over the recording, each with
// its screen.
void runScan(std::uint32_t frameCount);

// One pass: visits frames from 3 on, calls the detector for both channels,
// drives the progress display. `lastBarCell` is carried across passes.
// The screen is not used: the detector judges every visited frame.
void runPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell);

// The same pass with the pass's screen (the plain runPass without one):
// the same visited frames, repairs, log lines and progress output.
void runScreenedPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell);
