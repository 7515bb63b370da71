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

#include <cstdlib>

#include "repair/repair.h"
#include "repair/sample.h"

std::uint32_t detectQuadrupleDrop(std::uint32_t f) {
  const int ch = currentChannel;
  const std::int32_t xm3 = readSample(f - 3, ch);
  const std::int32_t xm2 = readSample(f - 2, ch);
  const std::int32_t xm1 = readSample(f - 1, ch);
  const std::int32_t x0 = readSample(f, ch);
  const std::int32_t x1 = readSample(f + 1, ch);
  const std::int32_t x2 = readSample(f + 2, ch);
  const std::int32_t x3 = readSample(f + 3, ch);
  const std::int32_t x4 = readSample(f + 4, ch);
  const std::int32_t x5 = readSample(f + 5, ch);
  const std::int32_t x6 = readSample(f + 6, ch);

  const std::int32_t d2m2 = xm3 - 2 * xm2 + xm1;
  const std::int32_t d2m1 = xm2 - 2 * xm1 + x0;
  const std::int32_t d20 = xm1 - 2 * x0 + x1;
  const std::int32_t d21 = x0 - 2 * x1 + x2;
  const std::int32_t d22 = x1 - 2 * x2 + x3;
  const std::int32_t d23 = x2 - 2 * x3 + x4;
  const std::int32_t d24 = x3 - 2 * x4 + x5;
  const std::int32_t d25 = x4 - 2 * x5 + x6;
  const auto score =
      static_cast<std::uint32_t>(std::abs(d2m2) + std::abs(d2m1) + std::abs(d20) + std::abs(d21) +
                                 std::abs(d22) + std::abs(d23) + std::abs(d24) + std::abs(d25));
  const auto s = static_cast<std::int32_t>(score);

  if (x0 - xm1 >= -kQuadrupleDropFallAbove) return score;
  if (x4 - x3 <= kQuadrupleDropRiseAbove) return score;
  if (x0 >= 16384) return score;
  if (x1 >= 16384) return score;
  if (x2 >= 16384) return score;
  if (x3 >= 16384) return score;

  // Raising the run alike bends the curve only where it meets its intact
  // neighbours; d2(1) and d2(2) lie wholly inside the run and the two outer
  // terms wholly outside it, so those keep their values.
  const std::int32_t r = std::abs(d2m2) + std::abs(d2m1 + kDropOffset) +
                         std::abs(d20 - kDropOffset) + std::abs(d21) + std::abs(d22) +
                         std::abs(d23 - kDropOffset) + std::abs(d24 + kDropOffset) + std::abs(d25);
  if (kQuadrupleDropRepairedTimes * r < s) repairRun(4, f);
  return score;
}
