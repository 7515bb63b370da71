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
// and inner step), derived from the rows and the gate below.
#include "detect/mirrors_defects.h"

#include <algorithm>
#include <cstdlib>

#include "repair/repair.h"
#include "repair/sample.h"

namespace {

// A range of steps, both ends included.
struct StepRange {
  std::int32_t min;
  std::int32_t max;
  constexpr bool holds(std::int32_t step) const { return min <= step && step <= max; }
};
constexpr StepRange kAnyStep{-65535, 65535};
constexpr StepRange between(std::int32_t min, std::int32_t max) {
  return {min, max};
}
constexpr StepRange above(std::int32_t bound) {
  return {bound + 1, kAnyStep.max};
}

struct PairShape {
  std::int32_t fallBelow;  // the step into frame f is less than this
  StepRange out;           // the step out of frame f+1
  StepRange inside;        // the step from frame f to f+1
};

constexpr PairShape kPairRows[] = {
    {-16400, above(17400), between(6301, 6349)},
    {-16300, between(-349, -301), between(-249, -201)},
    {-16300, above(14800), between(-149, -101)},
    {-22800, above(21400), kAnyStep},
    {-16700, above(11500), between(-2299, -2101)},
    {-19300, above(18200), between(2801, 2849)},
};

// What every pair row asks at least: the shallowest fall into frame f and
// the lowest step out of frame f+1.
constexpr std::int32_t loosestFallBelow() {
  std::int32_t loosest = kPairRows[0].fallBelow;
  for (const PairShape& row : kPairRows) loosest = std::max(loosest, row.fallBelow);
  return loosest;
}
constexpr std::int32_t lowestOut() {
  std::int32_t lowest = kPairRows[0].out.min;
  for (const PairShape& row : kPairRows) lowest = std::min(lowest, row.out.min);
  return lowest;
}

// Close together: the gate's bound on the step from frame f to f+1.
constexpr std::int32_t kPairStepBelow = 6400;

bool pairShape(std::int32_t into, std::int32_t inside, std::int32_t out) {
  for (const PairShape& row : kPairRows) {
    if (into < row.fallBelow && row.out.holds(out) && row.inside.holds(inside)) return true;
  }
  return false;
}

}  // namespace

std::uint32_t detectMirrorsDefects(std::uint32_t f) {
  const int ch = currentChannel;
  const std::int32_t xm1 = readSample(f - 1, ch);
  const std::int32_t x0 = readSample(f, ch);
  const std::int32_t x1 = readSample(f + 1, ch);
  const std::int32_t x2 = readSample(f + 2, ch);

  const std::int32_t dm1 = x0 - xm1;
  const std::int32_t d0 = x1 - x0;
  const std::int32_t d1 = x2 - x1;
  const auto score = static_cast<std::uint32_t>(std::abs(d1 - d0) + std::abs(d0 - dm1));

  if (!pairShape(dm1, d0, d1)) return score;
  // Close together, and each with room for the 16384 it lacks.
  if (!(std::abs(d0) < kPairStepBelow && x0 < 16384 && x1 < 16384)) return score;

  const std::int32_t x3 = readSample(f + 3, ch);
  const std::int32_t x4 = readSample(f + 4, ch);
  const std::int32_t x5 = readSample(f + 5, ch);
  const std::int32_t x6 = readSample(f + 6, ch);
  const std::int32_t d2 = x3 - x2;
  const std::int32_t d3 = x4 - x3;
  const std::int32_t d4 = x5 - x4;
  const std::int32_t d5 = x6 - x5;

  if (d2 > -8100 && d3 > -8100 && d4 > -8100 && d5 > -8100 && d4 < 14600) {
    repairRun(2, f);
    return score;
  }

  const std::int32_t busy = std::abs(d2) + std::abs(d3) + std::abs(d4) + std::abs(d5);
  if (busy <= 16300) return score;

  if (dm1 < -16300 && d4 > 16200 && x0 < -17700 && x1 < -17900 && x2 < -18200 && x3 < -18200 &&
      x4 < -18200) {
    repairRun(5, f);
    return score;
  }

  if (xm1 - x0 > 16500 && x5 - x4 > 16100 && x2 - x1 > 16000 && x2 - x3 > 16400 && x0 < -18900 &&
      x1 < -19000 && x3 < -19400 && x4 < -19500) {
    repairRun(2, f);
    repairRun(2, f + 3);
  }
  return score;
}

// The score is d2(0) and d2(1); d(-1) < fallBelow is x(-1) - x(0) > -fallBelow,
// and d(1) >= out.min is d(1) > out.min - 1.
constexpr PassScreen kMirrorsDefectsScreen{.enabled = true,
                                           .scoreFrom = 0,
                                           .scoreTo = 1,
                                           .fallAbove = -loosestFallBelow(),
                                           .run = 2,
                                           .riseAbove = lowestOut() - 1,
                                           .innerStepBelow = kPairStepBelow};
