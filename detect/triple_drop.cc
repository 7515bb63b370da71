// Three consecutive samples, frames f .. f+2, 16384 below the waveform around
// them. The window is frames f-3 .. f+5 of the current channel; the score S is
// the summed magnitude of its seven second differences d2(-2) .. d2(4), and R
// is the same sum over the window with the three suspect samples raised by
// 16384 (primes mark its terms). The rules are the same for every track.
//
// | step          | passes when                                                  |
// |---------------|--------------------------------------------------------------|
// | entry edge    | x(0)-x(-1) < -14000                                          |
// | exit edge     | x(3)-x(2) > 11000                                            |
// | room          | x(0) < 16384, then x(1) < 16384, then x(2) < 16384           |
// | accept        | 4R < S                                                       |
// | or accept     | 5R < 2S and |d2'(0)| < 1000, |d2'(1)| < 500, |d2'(2)| < 500  |
//
// The scan skips windows that fail this pass's screen (kTripleDropScreen in
// triple_drop.h: both edges, the room and 5R < 2S, which both accepting
// rules imply). The numbers they share are named there; keep the screen
// implied by these rules when they change.
#include "detect/triple_drop.h"

#include <cstdlib>

#include "detect/window.h"
#include "repair/repair.h"

std::uint32_t detectTripleDrop(const TrackSamples& track, RepairState& repairs, std::uint32_t f) {
  const RunWindow<3> w(track, repairs.currentChannel, f);
  const std::int32_t s = w.score();
  const auto score = static_cast<std::uint32_t>(s);

  if (w.x(0) - w.x(-1) >= -kTripleDropFallAbove) return score;
  if (w.x(3) - w.x(2) <= kTripleDropRiseAbove) return score;
  if (!w.runHasRoom()) return score;

  const std::int32_t r = w.repairedScore();
  const std::int32_t r0 = std::abs(w.raisedD2(0));
  const std::int32_t r1 = std::abs(w.raisedD2(1));
  const std::int32_t r2 = std::abs(w.raisedD2(2));
  const bool accept = 4 * r < s || (kTripleDropRepairedTimes * r < kTripleDropScoreTimes * s &&
                                    r0 < 1000 && r1 < 500 && r2 < 500);
  if (accept) repairRun(track, repairs, 3, f);
  return score;
}
