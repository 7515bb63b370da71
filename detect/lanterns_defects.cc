// Two samples 16384 below their neighbours at frames f and f+1 of the
// current channel. With x(k) the sample of frame f+k and d(k) = x(k+1) - x(k),
// the score is |d(1) - d(0)| + |d(0) - d(-1)|, the second differences at f and
// f+1. A pair with quiet steps after it is repaired alone; a pair followed by a
// busy tail is repaired only together with a second pair at f+3, f+4.
//
// | step        | continues when                                                 |
// |-------------|----------------------------------------------------------------|
// | first pair  | a row of kFirstPairRows: d(-1) < fallBelow, d(1) in `out`,     |
// |             | d(0) in `inside` (both ends included), x(0) >= 1 if the row    |
// |             | asks for it                                                    |
// | gate        | |d(0)| < 8500, x(0) < 16384, x(1) < 16384                      |
// | lone pair   | d(2), d(3), d(4) > -8100 and -8100 < d(5) < 14600:             |
// |             | repair f, f+1 and stop                                         |
// | busy tail   | |d(2)| + |d(3)| + |d(4)| + |d(5)| > 36500                      |
// | second pair | a plain row (the first three) moved three frames on:           |
// |             | d(2) < fallBelow, d(4) in `out`                                |
// | gate        | |d(3)| < 8500, x(3) < 16384, x(4) < 16384:                     |
// |             | repair f, f+1, then f+3, f+4                                   |
//
// Most windows fail the first-pair rows, so x(3) .. x(6) are read only once
// the first pair has passed its gate. Every x(k) is read before any repair.
//
// The scan skips windows that fail this pass's screen (kLanternsDefectsScreen,
// at the end of this file: the loosest first-pair row's steps and the gate's
// room and inner step), derived from the rows and the gate below. The
// shapes and tests this table shares with Mirrors' are in pair_steps.h.
#include "detect/lanterns_defects.h"

#include <cstddef>
#include <span>

#include "detect/pair_steps.h"
#include "repair/repair.h"

using namespace pair_steps;

namespace {

constexpr PairShape kFirstPairRows[] = {
    {-17500, above(10300), kAnyStep, false},
    {-15800, above(16200), kAnyStep, false},
    {-11500, above(21300), kAnyStep, false},
    {-12800, above(11500), between(501, 549), false},
    {-14400, above(15600), between(-649, -601), false},
    {-12600, above(15800), between(1901, 1949), false},
    {-12300, above(12000), between(1251, 1299), true},
    {-16300, above(14800), between(-149, -101), false},
    {-15200, above(14800), between(1401, 1449), false},
};

// The second pair is tested against the plain rows only; they look at the
// steps into and out of the pair and at nothing else.
constexpr std::size_t kPlainRows = 3;
constexpr bool plainRowsComeFirst() {
  for (std::size_t i = 0; i < kPlainRows; ++i) {
    const PairShape& row = kFirstPairRows[i];
    if (row.inside.min != kAnyStep.min || row.inside.max != kAnyStep.max || row.positiveFirst) {
      return false;
    }
  }
  return true;
}
static_assert(plainRowsComeFirst());
constexpr std::span<const PairShape> kSecondPairRows = std::span(kFirstPairRows).first(kPlainRows);

// Both samples close together: the gate's bound on the step between them.
constexpr std::int32_t kPairStepBelow = 8500;

}  // namespace

std::uint32_t detectLanternsDefects(const TrackSamples& track, RepairState& repairs,
                                    std::uint32_t f) {
  PairWindow w(track, repairs.currentChannel, f);
  const std::uint32_t score = w.score();

  if (!matchesRow(kFirstPairRows, w.d(-1), w.d(0), w.d(1), w.x(0))) return score;
  if (!pairGate(w.x(0), w.x(1), kPairStepBelow)) return score;

  w.readTail();
  // No deep fall after the pair, and no steep rise in the last step, d(5).
  if (quietTail(w, 5)) {
    repairRun(track, repairs, 2, f);
    return score;
  }

  if (tailActivity(w) <= 36500) return score;
  if (!matchesRow(kSecondPairRows, w.d(2), w.d(3), w.d(4), w.x(3))) return score;
  if (!pairGate(w.x(3), w.x(4), kPairStepBelow)) return score;

  repairTwoPairs(track, repairs, f);
  return score;
}

constexpr PassScreen kLanternsDefectsScreen = pairScreen(kFirstPairRows, kPairStepBelow);
