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

#include "repair/repair.h"
#include "repair/sample.h"

std::uint32_t detectTripleDrop(std::uint32_t f) {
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

  const std::int32_t d2m2 = xm3 - 2 * xm2 + xm1;
  const std::int32_t d2m1 = xm2 - 2 * xm1 + x0;
  const std::int32_t d20 = xm1 - 2 * x0 + x1;
  const std::int32_t d21 = x0 - 2 * x1 + x2;
  const std::int32_t d22 = x1 - 2 * x2 + x3;
  const std::int32_t d23 = x2 - 2 * x3 + x4;
  const std::int32_t d24 = x3 - 2 * x4 + x5;
  const auto score =
      static_cast<std::uint32_t>(std::abs(d2m2) + std::abs(d2m1) + std::abs(d20) + std::abs(d21) +
                                 std::abs(d22) + std::abs(d23) + std::abs(d24));
  const auto s = static_cast<std::int32_t>(score);

  if (x0 - xm1 >= -kTripleDropFallAbove) return score;
  if (x3 - x2 <= kTripleDropRiseAbove) return score;
  if (x0 >= 16384) return score;
  if (x1 >= 16384) return score;
  if (x2 >= 16384) return score;

  // Raising the run alike bends the curve only where it meets its intact
  // neighbours; d2(1) lies wholly inside the run and the two outer terms
  // wholly outside it, so those keep their values.
  const std::int32_t r0 = std::abs(d20 - kDropOffset);
  const std::int32_t r1 = std::abs(d21);
  const std::int32_t r2 = std::abs(d22 - kDropOffset);
  const std::int32_t r = std::abs(d2m2) + std::abs(d2m1 + kDropOffset) + r0 + r1 + r2 +
                         std::abs(d23 + kDropOffset) + std::abs(d24);
  const bool accept = 4 * r < s || (kTripleDropRepairedTimes * r < kTripleDropScoreTimes * s &&
                                    r0 < 1000 && r1 < 500 && r2 < 500);
  if (accept) repairRun(3, f);
  return score;
}
