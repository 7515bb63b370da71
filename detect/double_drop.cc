// Two adjacent samples 16384 below their intact neighbours. The window is
// frames f-3 .. f+4 of the current channel, x(-3) .. x(4), with first
// differences d1(k) = x(k+1)-x(k) and second differences d2(k) = d1(k)-d1(k-1).
// The score S is |d2(-2)| + ... + |d2(3)|; R is the same sum over the window
// with x(0) and x(1) raised by 16384, whose differences are primed.
// "Keep Watch Of Mirrors" adds a veto and a correction; every threshold is
// the same on both tracks. Steps in order; the first that decides wins.
//
// | step               | rule                                                            |
// |--------------------|-----------------------------------------------------------------|
// | entry edge         | go on if x(-1)-x(0) > 10000                                     |
// | exit edge          | go on if x(2)-x(1) > 11000                                      |
// | room               | go on if x(0) < 16384 and x(1) < 16384                          |
// | activity           | go on if S > 55000                                              |
// | veto (Mirrors)     | stop if x(2)-x(1) is in 11900..11950, 12200..12250,             |
// |                    | 23150..23200 or 23350..23400                                    |
// | correction         | d2'(3) = d2(3)+16384 if d2(3) is in -16449..-16401 or           |
// |  (Mirrors)         | -15749..-15701; otherwise d2'(3) = d2(3)                        |
// | clear improvement  | repair if 6R < S or R < 10000                                   |
// | further, if 5R < S | repair if |d2(-2)| < 1800 and |d2'(3)| < 1800,                  |
// |                    | or |d1(-2)|-|d1'(-1)| < 300 and |d1'(0)|-|d1'(1)| < 850,        |
// |                    | or |d2'(-1)|-|d2'(0)| < 100 and |d2'(0)|-|d2'(1)| < 1500        |
// | final              | repair if 23R < 5S and |d2(-2)|-|d2'(-1)| < 350                 |
// |                    | and |d2'(-1)|-|d2'(0)| < 170 and |d2'(1)|-|d2'(2)| < 850        |
//
// The scan skips windows that fail this pass's screen (kDoubleDropScreen
// and kDoubleDropScreenMirrors in double_drop.h: both edges, the room, the
// activity and 23R < 5S or R < 10000, both moved on Mirrors by what the
// correction can take off R). The numbers they share are named there; keep
// the screen implied by these rules when they change.
#include "detect/double_drop.h"

#include <cstdlib>

#include "detect/window.h"
#include "repair/repair.h"

namespace {
// Both ends included.
bool within(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value >= low && value <= high;
}
}  // namespace

std::uint32_t detectDoubleDrop(const TrackSamples& track, RepairState& repairs, std::uint32_t f) {
  const RunWindow<2> w(track, repairs.currentChannel, f);
  const std::int32_t s = w.score();
  const auto score = static_cast<std::uint32_t>(s);

  if (!(w.x(-1) - w.x(0) > kDoubleDropFallAbove)) return score;
  const std::int32_t exit = w.x(2) - w.x(1);
  if (!(exit > kDoubleDropRiseAbove)) return score;
  if (!w.runHasRoom()) return score;
  if (s <= kDoubleDropActivity) return score;
  const bool mirrors = track.id == TrackMirrors;
  if (mirrors && (within(exit, 23150, 23200) || within(exit, 12200, 12250) ||
                  within(exit, 11900, 11950) || within(exit, 23350, 23400))) {
    return score;
  }

  // On this track a d2(3) in these two bands is read as x(4) having dropped
  // as well: it is scored as if x(4) were raised too. The room check keeps
  // both raised samples below 32768, so the primed terms are exactly what
  // the repair will leave.
  const std::int32_t d23 = w.d2(3);
  const bool nextDropped = mirrors && (within(d23, -16449, -16401) || within(d23, -15749, -15701));
  const std::int32_t r23 = nextDropped ? d23 + kDoubleDropMirrorsCorrection : d23;
  const std::int32_t r = w.raisedCurvature(-2, 2) + std::abs(r23);

  // A clear improvement; else, where R is under S/5, one of three shape
  // rules; else the final tests must all pass.
  // |d1(k)|, |d1'(k)|, |d2(k)| and |d2'(k)| of the table (|d2'(3)| is the
  // corrected one, r23).
  auto d1 = [&w](int k) { return std::abs(w.d1(k)); };
  auto d1p = [&w](int k) { return std::abs(w.raisedD1(k)); };
  auto d2 = [&w](int k) { return std::abs(w.d2(k)); };
  auto d2p = [&w](int k) { return std::abs(w.raisedD2(k)); };
  const bool accept = 6 * r < s || r < kDoubleDropRepairedBelow ||
                      (5 * r < s && ((d2(-2) < 1800 && std::abs(r23) < 1800) ||
                                     (d1(-2) - d1p(-1) < 300 && d1p(0) - d1p(1) < 850) ||
                                     (d2p(-1) - d2p(0) < 100 && d2p(0) - d2p(1) < 1500))) ||
                      (kDoubleDropFinalRepairedTimes * r < kDoubleDropFinalScoreTimes * s &&
                       d2(-2) - d2p(-1) < 350 && d2p(-1) - d2p(0) < 170 && d2p(1) - d2p(2) < 850);
  if (accept) repairRun(track, repairs, 2, f);
  return score;
}
