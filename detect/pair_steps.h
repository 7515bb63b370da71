// What the two track detectors (lanterns_defects.cc, mirrors_defects.cc)
// share: a pair of samples x(0), x(1) suspected 16384 low, told by the
// steps d(k) = x(k+1) - x(k) around it. Their rows of pair shapes, the gate
// a pair passes, the quiet and the busy tail after it, the second pair and
// the screen both derive from their rows are written here once; each
// detector's own bounds are its arguments.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "detect/screen_bounds.h"
#include "detect/window.h"
#include "repair/repair.h"

namespace pair_steps {

// The window of a pair: x(-1) .. x(6). Most windows fail the pair rows,
// which look at x(-1) .. x(2) only; readTail reads x(3) .. x(6) once the
// pair has passed its gate, before any repair.
class PairWindow : public SampleWindow<-1, 6> {
 public:
  PairWindow(const TrackSamples& track, int channel, std::uint32_t f)
      : SampleWindow(track, channel, f, 2) {}
  void readTail() { readOnFrom(3); }

  std::int32_t d(int k) const { return d1(k); }
  // The score: |d(1) - d(0)| + |d(0) - d(-1)|, the bends at f and f+1.
  std::uint32_t score() const { return static_cast<std::uint32_t>(curvature(0, 1)); }
};

// A range of steps, both ends included.
struct StepRange {
  std::int32_t min;
  std::int32_t max;
  constexpr bool holds(std::int32_t step) const { return min <= step && step <= max; }
};
// A step of 16-bit samples lies within +-65535.
inline constexpr StepRange kAnyStep{-65535, 65535};
constexpr StepRange between(std::int32_t min, std::int32_t max) {
  return {min, max};
}
constexpr StepRange above(std::int32_t bound) {
  return {bound + 1, kAnyStep.max};
}

// One row of a detector's pair shapes.
struct PairShape {
  std::int32_t fallBelow;  // the step into the pair, d(-1), is less than this
  StepRange out;           // the step out of the pair, d(1)
  StepRange inside;        // the step from the first sample to the second, d(0)
  bool positiveFirst;      // the first sample, x(0), is at least 1
};

// Whether the pair with steps `into`, `inside`, `out` and first sample
// `first` matches a row.
inline bool matchesRow(std::span<const PairShape> rows, std::int32_t into, std::int32_t inside,
                       std::int32_t out, std::int32_t first) {
  // Unrolled, each row's bounds are constants in the code, and those a row
  // leaves open (kAnyStep, no positiveFirst) are no test at all.
#pragma GCC unroll 16
  for (const PairShape& row : rows) {
    if (into < row.fallBelow && row.out.holds(out) && row.inside.holds(inside) &&
        (!row.positiveFirst || first >= 1)) {
      return true;
    }
  }
  return false;
}

// The gate: both samples close together (their step below `stepBelow` in
// magnitude), and each with room for the 16384 it lacks.
inline bool pairGate(std::int32_t first, std::int32_t second, std::int32_t stepBelow) {
  return std::abs(second - first) < stepBelow && first < 16384 && second < 16384;
}

// A lone pair: none of the four steps after the pair falls by 8100 or more,
// and the one the detector names, d(4) or d(5), rises by less than 14600.
inline bool quietTail(const PairWindow& w, int riseLimited) {
  return w.d(2) > -8100 && w.d(3) > -8100 && w.d(4) > -8100 && w.d(5) > -8100 &&
         w.d(riseLimited) < 14600;
}

// How busy the steps after the pair are: |d(2)| + |d(3)| + |d(4)| + |d(5)|.
inline std::int32_t tailActivity(const PairWindow& w) {
  return std::abs(w.d(2)) + std::abs(w.d(3)) + std::abs(w.d(4)) + std::abs(w.d(5));
}

// Two pairs around one good sample: f, f+1, then f+3, f+4.
inline void repairTwoPairs(const TrackSamples& track, RepairState& repairs, std::uint32_t f) {
  repairRun(track, repairs, 2, f);
  repairRun(track, repairs, 2, f + 3);
}

// The screen of a pass whose detector repairs only pairs matching one of
// `rows` that pass the gate with `stepBelow`: the loosest row's fall and
// lowest step out, and the gate's room and inner step. The score is d2(0)
// and d2(1); d(-1) < fallBelow is x(-1) - x(0) > -fallBelow, and
// d(1) >= out.min is d(1) > out.min - 1.
constexpr PassScreen pairScreen(std::span<const PairShape> rows, std::int32_t stepBelow) {
  std::int32_t loosestFallBelow = rows[0].fallBelow;
  std::int32_t lowestOut = rows[0].out.min;
  for (const PairShape& row : rows) {
    loosestFallBelow = std::max(loosestFallBelow, row.fallBelow);
    lowestOut = std::min(lowestOut, row.out.min);
  }
  return {.enabled = true,
          .scoreFrom = 0,
          .scoreTo = 1,
          .fallAbove = -loosestFallBelow,
          .run = 2,
          .riseAbove = lowestOut - 1,
          .innerStepBelow = stepBelow};
}

}  // namespace pair_steps
