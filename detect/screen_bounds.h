// What a detector promises the scan about the windows it repairs: the
// bounds its accepting rules put on the samples, the score and the repaired
// score. Each detector's header or file gives its own as a named constant
// next to the rules it is derived from; the scan's pass table names them and
// its screens (scan/) call the detector only where they might repair.
#pragma once

#include <cstdint>

// With x(k) the sample of frame f+k in one channel and
// d2(k) = x(k-1) - 2x(k) + x(k+1):
//   - the detector's score is |d2(scoreFrom)| + ... + |d2(scoreTo)|, and
//   - it repairs nothing unless x(-1) - x(0) > fallAbove, x(0) .. x(run-1)
//     are all below 16384, x(run) - x(run-1) > riseAbove and its score is
//     above scoreAbove,
//   - nor unless every step inside the run, x(k+1) - x(k) for k from 0 to
//     run-2, is less than innerStepBelow in magnitude (when it is not 0),
//   - nor unless, with R the score of the window with x(0) .. x(run-1)
//     raised by 16384, repairedTimes * R < scoreTimes * S + slack or
//     R < repairedBelow (when repairedTimes is not 0).
// Each bound is implied by the detector's table; a call where one fails
// returns just the score. Checked builds make every call anyway and stop
// the program where a call and its screen disagree.
struct PassScreen {
  bool enabled = false;  // without a screen the detector judges every visited frame
  std::int32_t scoreFrom = 0, scoreTo = 0;
  std::int32_t fallAbove = 0;
  std::int32_t run = 1;
  std::int32_t riseAbove = 0;
  std::int32_t scoreAbove = -1;
  std::int32_t innerStepBelow = 0;
  std::int32_t repairedTimes = 0, scoreTimes = 0, slack = 0, repairedBelow = 0;
};
