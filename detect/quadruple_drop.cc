// Four consecutive samples, frames f .. f+3, 16384 below the waveform around
// them. The window is frames f-3 .. f+6 of the current channel; the score S is
// the summed magnitude of its eight second differences d2(-2) .. d2(5), and R
// is the same sum over the window with the four suspect samples raised by
// 16384. The rules are the same for every track.
//
// | step          | passes when                                                  |
// |---------------|--------------------------------------------------------------|
// | entry edge    | x(0)-x(-1) < -15600                                          |
// | exit edge     | x(4)-x(3) > 13900                                            |
// | room          | x(0), then x(1), x(2), x(3) each < 16384                     |
// | accept        | 4R < S (no second chance, no limit on single curvatures)     |
//
// The scan skips windows that fail this pass's screen (kQuadrupleDropScreen
// in quadruple_drop.h: both edges, the room and 4R < S). The numbers they
// share are named there; keep the screen implied by these rules when they
// change.
#include "detect/quadruple_drop.h"

#include "detect/window.h"
#include "repair/repair.h"

std::uint32_t detectQuadrupleDrop(const TrackSamples& track, RepairState& repairs,
                                  std::uint32_t f) {
  const RunWindow<4> w(track, repairs.currentChannel, f);
  const std::int32_t s = w.score();
  const auto score = static_cast<std::uint32_t>(s);

  if (w.x(0) - w.x(-1) >= -kQuadrupleDropFallAbove) return score;
  if (w.x(4) - w.x(3) <= kQuadrupleDropRiseAbove) return score;
  if (!w.runHasRoom()) return score;

  if (kQuadrupleDropRepairedTimes * w.repairedScore() < s) repairRun(track, repairs, 4, f);
  return score;
}
