// The plain pass (plain_pass.h): the detector at every visited frame, the
// larger score of the two channels choosing the step.
#include "scan/plain_pass.h"

#include <algorithm>

#include "repair/repair.h"
#include "scan/pass_walk.h"

void runPass(const ScanPass& pass, const TrackSamples& track, RepairState& repairs,
             std::uint32_t& lastBarCell, ScanProgress& progressOut) {
  progressOut.passBegins();
  const std::uint32_t frameCount = track.frames;
  const std::uint32_t judgedEnd = judgedEndOf(pass, frameCount);
  ProgressEvents progress(frameCount, lastBarCell, progressOut, repairs);
  for (std::uint32_t frame = 3; frame < frameCount;) {
    std::uint32_t score = 0;
    if (frame < judgedEnd) {
      repairs.currentChannel = 0;
      const std::uint32_t left = pass.detect(track, repairs, frame);
      repairs.currentChannel = 1;
      const std::uint32_t right = pass.detect(track, repairs, frame);
      score = std::max(left, right);
    }
    if (frame >= progress.next()) progress.visit(frame);
    frame += stepAfter(pass, score);
  }
  progressOut.passEnds();
}
