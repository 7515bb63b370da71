// Two samples 16384 below their neighbours at frames f and f+1 of the
// current channel. With x(k) the sample of frame f+k and d(k) = x(k+1) - x(k),
// the score is |d(1) - d(0)| + |d(0) - d(-1)|, the second differences at f and
// f+1. A pair with quiet steps after it is repaired alone; a pair followed by a
// busy tail is repaired only together with a second pair at f+3, f+4.
//
// | step        | continues when                                                 |
// |-------------|----------------------------------------------------------------|
// | first pair  | a row of kFirstPairRows: d(-1) < fallBelow, d(1) > riseAbove,  |
// |             | d(0) in `inside` (both ends included), x(0) >= 1 if the row    |
// |             | asks for it                                                    |
// | gate        | |d(0)| < 8500, x(0) < 16384, x(1) < 16384                      |
// | lone pair   | d(2), d(3), d(4) > -8100 and -8100 < d(5) < 14600:             |
// |             | repair f, f+1 and stop                                         |
// | busy tail   | |d(2)| + |d(3)| + |d(4)| + |d(5)| > 36500                      |
// | second pair | a plain row (the first three) moved three frames on:           |
// |             | d(2) < fallBelow, d(4) > riseAbove                             |
// | gate        | |d(3)| < 8500, x(3) < 16384, x(4) < 16384:                     |
// |             | repair f, f+1, then f+3, f+4                                   |
//
// Most windows fail the first-pair rows, so x(3) .. x(6) are read only once
// the first pair has passed its gate. Every x(k) is read before any repair.
//
// The scan skips windows that fail this pass's screen (kLanternsDefectsScreen,
// at the end of this file: the loosest first-pair row's steps and the gate's
// room and inner step), derived from the rows and the gate below.
#include "detect/lanterns_defects.h"

#include <algorithm>
#include <cstddef>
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

struct PairShape {
  std::int32_t fallBelow;  // the step into the pair is less than this
  std::int32_t riseAbove;  // the step out of the pair is greater than this
  StepRange inside;        // the step from the first sample to the second
  bool positiveFirst;      // the first sample is at least 1
};

constexpr PairShape kFirstPairRows[] = {
    {-17500, 10300, kAnyStep, false},
    {-15800, 16200, kAnyStep, false},
    {-11500, 21300, kAnyStep, false},
    {-12800, 11500, between(501, 549), false},
    {-14400, 15600, between(-649, -601), false},
    {-12600, 15800, between(1901, 1949), false},
    {-12300, 12000, between(1251, 1299), true},
    {-16300, 14800, between(-149, -101), false},
    {-15200, 14800, between(1401, 1449), false},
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

bool firstPairShape(std::int32_t into, std::int32_t inside, std::int32_t out, std::int32_t first) {
  for (const PairShape& row : kFirstPairRows) {
    if (into < row.fallBelow && out > row.riseAbove && row.inside.holds(inside) &&
        (!row.positiveFirst || first >= 1)) {
      return true;
    }
  }
  return false;
}

bool secondPairShape(std::int32_t into, std::int32_t out) {
  for (std::size_t i = 0; i < kPlainRows; ++i) {
    if (into < kFirstPairRows[i].fallBelow && out > kFirstPairRows[i].riseAbove) return true;
  }
  return false;
}

// Both samples close together, and each with room for the 16384 it lacks.
constexpr std::int32_t kPairStepBelow = 8500;
bool pairGate(std::int32_t first, std::int32_t second) {
  return std::abs(second - first) < kPairStepBelow && first < 16384 && second < 16384;
}

// What every first-pair row asks at least: the shallowest fall into the
// pair and the lowest rise out of it.
constexpr std::int32_t loosestFallBelow() {
  std::int32_t loosest = kFirstPairRows[0].fallBelow;
  for (const PairShape& row : kFirstPairRows) loosest = std::max(loosest, row.fallBelow);
  return loosest;
}
constexpr std::int32_t loosestRiseAbove() {
  std::int32_t loosest = kFirstPairRows[0].riseAbove;
  for (const PairShape& row : kFirstPairRows) loosest = std::min(loosest, row.riseAbove);
  return loosest;
}

}  // namespace

std::uint32_t detectLanternsDefects(std::uint32_t f) {
  const int ch = currentChannel;
  const std::int32_t xm1 = readSample(f - 1, ch);
  const std::int32_t x0 = readSample(f, ch);
  const std::int32_t x1 = readSample(f + 1, ch);
  const std::int32_t x2 = readSample(f + 2, ch);

  const std::int32_t dm1 = x0 - xm1;
  const std::int32_t d0 = x1 - x0;
  const std::int32_t d1 = x2 - x1;
  const auto score = static_cast<std::uint32_t>(std::abs(d1 - d0) + std::abs(d0 - dm1));

  if (!firstPairShape(dm1, d0, d1, x0)) return score;
  if (!pairGate(x0, x1)) return score;

  const std::int32_t x3 = readSample(f + 3, ch);
  const std::int32_t x4 = readSample(f + 4, ch);
  const std::int32_t x5 = readSample(f + 5, ch);
  const std::int32_t x6 = readSample(f + 6, ch);
  const std::int32_t d2 = x3 - x2;
  const std::int32_t d3 = x4 - x3;
  const std::int32_t d4 = x5 - x4;
  const std::int32_t d5 = x6 - x5;

  // No deep fall after the pair, and no steep rise in the last step.
  if (d2 > -8100 && d3 > -8100 && d4 > -8100 && d5 > -8100 && d5 < 14600) {
    repairRun(2, f);
    return score;
  }

  const std::int32_t busy = std::abs(d2) + std::abs(d3) + std::abs(d4) + std::abs(d5);
  if (busy <= 36500) return score;
  if (!secondPairShape(d2, d4)) return score;
  if (!pairGate(x3, x4)) return score;

  repairRun(2, f);
  repairRun(2, f + 3);
  return score;
}

// The score is d2(0) and d2(1); d(-1) < fallBelow is x(-1) - x(0) > -fallBelow.
constexpr PassScreen kLanternsDefectsScreen{.enabled = true,
                                            .scoreFrom = 0,
                                            .scoreTo = 1,
                                            .fallAbove = -loosestFallBelow(),
                                            .run = 2,
                                            .riseAbove = loosestRiseAbove(),
                                            .innerStepBelow = kPairStepBelow};
