// runScan, and the plain pass: what a pass does, frame by frame, with both
// detector calls at every visited frame. It is the reference the fast walk
// (fast_walk.cc) is tested against, and what runs a pass without a screen.
#include <algorithm>

#include "repair/repair.h"
#include "scan/curvature_summary.h"
#include "scan/pass_walk.h"
#include "scan/scan.h"

void runPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell,
             ScanProgress& progressOut) {
  progressOut.passBegins();
  const std::uint32_t judgedEnd = judgedEndOf(pass, frameCount);
  ProgressEvents progress(frameCount, lastBarCell, progressOut);
  for (std::uint32_t frame = 3; frame < frameCount;) {
    std::uint32_t score = 0;
    if (frame < judgedEnd) {
      currentChannel = 0;
      const std::uint32_t left = pass.detect(frame);
      currentChannel = 1;
      const std::uint32_t right = pass.detect(frame);
      score = std::max(left, right);
    }
    if (frame >= progress.next()) progress.visit(frame);
    frame += stepAfter(pass, score);
  }
  progressOut.passEnds();
}

void runScan(std::uint32_t frameCount, ScanProgress& progress) {
  // The header may declare more data than the file holds; only held frames
  // are scanned, and the bar runs over those.
  const std::uint32_t frames = std::min(frameCount, heldFrameCount());
  std::uint32_t lastBarCell = 1;
  buildCurvatureSummary(frames);
  for (const ScanPass& pass : passTable(loadedTrack)) {
    runScreenedPass(pass, frames, lastBarCell, progress);
  }
  releaseCurvatureSummary();
}
