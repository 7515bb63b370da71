#include "app/scan.h"

#include <algorithm>
#include <iostream>

#include "app/progress.h"
#include "detect/double_drop.h"
#include "detect/lanterns_defects.h"
#include "detect/mirrors_defects.h"
#include "detect/quadruple_drop.h"
#include "detect/single_drop.h"
#include "detect/triple_drop.h"
#include "repair/repair.h"

std::array<ScanPass, kPassCount> passTable(TrackId track) {
  // Pass 4 knows the defects particular to each scanned track.
  const Detector trackDetector =
      track == TrackMirrors ? detectMirrorsDefects : detectLanternsDefects;
  // clang-format off
  //  detector             threshold  stride  reach
  return {{
      {detectSingleDrop,    12000,     4,      3},
      {detectDoubleDrop,    16000,     5,      4},
      {detectTripleDrop,    33000,     5,      5},
      {detectQuadrupleDrop, 30000,     6,      6},
      {trackDetector,       12000,     3,      6},
  }};
  // clang-format on
}

void runPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell) {
  resetProgressBar();
  // Near the end a window would reach past the last held frame. Those frames
  // are still visited (the bar and the strides stay as they are) but not
  // judged: the samples that would decide them do not exist, and inventing
  // them could "repair" good samples. A drop there cannot be told from music.
  const std::uint32_t judgedEnd = frameCount > pass.reach ? frameCount - pass.reach : 0;
  for (std::uint32_t frame = 3; frame < frameCount;) {
    std::uint32_t score = 0;
    if (frame < judgedEnd) {
      currentChannel = 0;
      const std::uint32_t left = pass.detect(frame);
      currentChannel = 1;
      const std::uint32_t right = pass.detect(frame);
      score = std::max(left, right);
    }
    if (frame % 10000 == 0) advanceSpinner();
    const auto cell =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(frame) * kBarCells / frameCount);
    if (cell != lastBarCell) {
      drawProgressBar(cell);
      lastBarCell = cell;
    }
    frame += score > pass.threshold ? 1 : pass.stride;
  }
  std::cout << std::endl;
}

void runScan(std::uint32_t frameCount) {
  // The header may declare more data than the file holds; only held frames
  // are scanned, and the bar runs over those.
  const std::uint32_t frames = std::min(frameCount, heldFrameCount());
  std::uint32_t lastBarCell = 1;
  for (const ScanPass& pass : passTable(loadedTrack)) runPass(pass, frames, lastBarCell);
}
