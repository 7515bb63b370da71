// A single sample 16384 below its intact neighbours. The window is frames
// f-3 .. f+3 of the current channel; the score is the summed magnitude of its
// five second differences. "Keep Watch Of Mirrors" relaxes both edges, adds a
// veto and two acceptance rules.
//
// | step           | every other track        | Keep Watch Of Mirrors                      |
// |----------------|--------------------------|--------------------------------------------|
// | entry edge     | x(-1)-x(0) > 4000        | also x(-1)-x(0) > 3000 with x(0) < -32000  |
// | exit edge      | x(1)-x(0) > 6000         | x(1)-x(0) > 5000                           |
// | room           | x(0) < 16384             | same                                       |
// | activity       | S > 50000                | same                                       |
// | veto           | none                     | x(3)-x(2) in -14460..-14450,               |
// |                |                          | x(-1)-x(0) <= 25400, x(-1)-x(-2) <= 12600  |
// | accept (first  | 2R < S+4000;             | same, then S > 68400 with R in 57201..57299,|
// |  that holds)   | S > 113000 and R < 70000 | then S > 73400 with R in 44601..44699      |
//
// The scan skips windows that fail this pass's screen (kSingleDropScreen
// and kSingleDropScreenMirrors in single_drop.h: the track's edges, the
// room, the activity and 2R < S + 4000 or R < 70000, which every accepting
// rule implies). The numbers they share are named there; keep the screen
// implied by these rules when they change.
#include "detect/single_drop.h"

#include "detect/window.h"
#include "repair/repair.h"

std::uint32_t detectSingleDrop(const TrackSamples& track, RepairState& repairs, std::uint32_t f) {
  const RunWindow<1> w(track, repairs.currentChannel, f);
  const std::int32_t s = w.score();
  const auto score = static_cast<std::uint32_t>(s);

  const bool mirrors = track.id == TrackMirrors;
  const std::int32_t fall = w.x(-1) - w.x(0);
  if (!(fall > kSingleDropFallAbove ||
        (mirrors && fall > kSingleDropFallAboveMirrors && w.x(0) < -32000))) {
    return score;
  }
  if (!(w.x(1) - w.x(0) > (mirrors ? kSingleDropRiseAboveMirrors : kSingleDropRiseAbove)))
    return score;
  if (!w.runHasRoom()) return score;
  if (s <= kSingleDropActivity) return score;
  if (mirrors) {
    const std::int32_t exitStep = w.x(3) - w.x(2);
    if (exitStep >= -14460 && exitStep <= -14450 && fall <= 25400 && w.x(-1) - w.x(-2) <= 12600) {
      return score;
    }
  }

  // R: the score with x(0) raised by 16384.
  const std::int32_t r = w.repairedScore();
  const bool accept = 2 * r < s + kSingleDropSlack ||
                      (s > 113000 && r < kSingleDropRepairedBelow) ||
                      (mirrors && s > 68400 && r > 57200 && r < 57300) ||
                      (mirrors && s > 73400 && r >= 44601 && r <= 44699);
  // Mirrors' own rules lie inside R < kSingleDropRepairedBelow.
  static_assert(57300 <= kSingleDropRepairedBelow && 44699 < kSingleDropRepairedBelow);
  if (accept) repairRun(track, repairs, 1, f);
  return score;
}
