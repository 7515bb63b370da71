// Runs of samples 16384 below the waveform starting at frame f of the current
// channel: a lone pair (f, f+1), a run of five (f .. f+4), or two pairs (f, f+1
// and f+3, f+4) around one good sample. With x(k) the sample of frame f+k and
// d(k) = x(k+1) - x(k), the score is |d(1) - d(0)| + |d(0) - d(-1)|, the second
// differences at f and f+1. Every shape starts as a window whose first two
// samples match one of six narrow rows; quiet steps after frame f+2 make it a
// lone pair, a busy tail one of the longer shapes or nothing.
//
// | step       | continues when                                                     |
// |------------|--------------------------------------------------------------------|
// | pair       | a row of kPairRows: d(-1) < fallBelow, d(1) in `out`, d(0) in      |
// |            | `inside` (ranges include both ends)                                |
// | gate       | |d(0)| < 6400, x(0) < 16384, x(1) < 16384                          |
// | lone pair  | d(2), d(3), d(4), d(5) > -8100 and d(4) < 14600:                   |
// |            | repair f, f+1 and stop                                             |
// | busy tail  | |d(2)| + |d(3)| + |d(4)| + |d(5)| > 16300                          |
// | run of 5   | d(-1) < -16300, d(4) > 16200, x(0) < -17700, x(1) < -17900,        |
// |            | x(2), x(3), x(4) < -18200: repair f .. f+4 and stop                |
// | two pairs  | x(-1)-x(0) > 16500, x(5)-x(4) > 16100, x(2)-x(1) > 16000,          |
// |            | x(2)-x(3) > 16400, x(0) < -18900, x(1) < -19000, x(3) < -19400,    |
// |            | x(4) < -19500: repair f, f+1, then f+3, f+4                        |
//
// The upper bound of the lone-pair test is on d(4), the step into frame f+5;
// the last step may rise freely. A run of five needs x(2) low and two pairs
// need it high, so no window is both. Most windows fail the pair rows, so
// x(3) .. x(6) are read only once the pair has passed its gate. Every x(k) is
// read before any repair.
//
// The scan skips windows that fail this pass's screen (kMirrorsDefectsScreen,
// at the end of this file: the loosest pair row's steps and the gate's room
// and inner step), derived from the rows and the gate below. The shapes and
// tests this table shares with Lanterns' are in pair_steps.h.
#include "detect/mirrors_defects.h"

#include "detect/pair_steps.h"
#include "repair/repair.h"

using namespace pair_steps;

namespace {

constexpr PairShape kPairRows[] = {
    {-16400, above(17400), between(6301, 6349), false},
    {-16300, between(-349, -301), between(-249, -201), false},
    {-16300, above(14800), between(-149, -101), false},
    {-22800, above(21400), kAnyStep, false},
    {-16700, above(11500), between(-2299, -2101), false},
    {-19300, above(18200), between(2801, 2849), false},
};

// Close together: the gate's bound on the step from frame f to f+1.
constexpr std::int32_t kPairStepBelow = 6400;

}  // namespace

std::uint32_t detectMirrorsDefects(const TrackSamples& track, RepairState& repairs,
                                   std::uint32_t f) {
  PairWindow w(track, repairs.currentChannel, f);
  const std::uint32_t score = w.score();

  if (!matchesRow(kPairRows, w.d(-1), w.d(0), w.d(1), w.x(0))) return score;
  if (!pairGate(w.x(0), w.x(1), kPairStepBelow)) return score;

  w.readTail();
  // No deep fall after the pair, and no steep rise into frame f+5, d(4).
  if (quietTail(w, 4)) {
    repairRun(track, repairs, 2, f);
    return score;
  }

  if (tailActivity(w) <= 16300) return score;

  if (w.d(-1) < -16300 && w.d(4) > 16200 && w.x(0) < -17700 && w.x(1) < -17900 && w.x(2) < -18200 &&
      w.x(3) < -18200 && w.x(4) < -18200) {
    repairRun(track, repairs, 5, f);
    return score;
  }

  if (w.x(-1) - w.x(0) > 16500 && w.x(5) - w.x(4) > 16100 && w.x(2) - w.x(1) > 16000 &&
      w.x(2) - w.x(3) > 16400 && w.x(0) < -18900 && w.x(1) < -19000 && w.x(3) < -19400 &&
      w.x(4) < -19500) {
    repairTwoPairs(track, repairs, f);
  }
  return score;
}

constexpr PassScreen kMirrorsDefectsScreen = pairScreen(kPairRows, kPairStepBelow);
