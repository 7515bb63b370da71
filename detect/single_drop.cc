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

#include <cstdlib>

#include "image/audio_image.h"
#include "repair/repair.h"
#include "repair/sample.h"

std::uint32_t detectSingleDrop(std::uint32_t f) {
  const int ch = currentChannel;
  const std::int32_t xm3 = readSample(f - 3, ch);
  const std::int32_t xm2 = readSample(f - 2, ch);
  const std::int32_t xm1 = readSample(f - 1, ch);
  const std::int32_t x0 = readSample(f, ch);
  const std::int32_t x1 = readSample(f + 1, ch);
  const std::int32_t x2 = readSample(f + 2, ch);
  const std::int32_t x3 = readSample(f + 3, ch);

  const std::int32_t d2m2 = xm3 - 2 * xm2 + xm1;
  const std::int32_t d2m1 = xm2 - 2 * xm1 + x0;
  const std::int32_t d20 = xm1 - 2 * x0 + x1;
  const std::int32_t d21 = x0 - 2 * x1 + x2;
  const std::int32_t d22 = x1 - 2 * x2 + x3;
  const auto score = static_cast<std::uint32_t>(std::abs(d2m2) + std::abs(d2m1) + std::abs(d20) +
                                                std::abs(d21) + std::abs(d22));
  const auto s = static_cast<std::int32_t>(score);

  const bool mirrors = loadedTrack == TrackMirrors;
  const std::int32_t fall = xm1 - x0;
  if (!(fall > kSingleDropFallAbove ||
        (mirrors && fall > kSingleDropFallAboveMirrors && x0 < -32000))) {
    return score;
  }
  if (!(x1 - x0 > (mirrors ? kSingleDropRiseAboveMirrors : kSingleDropRiseAbove))) return score;
  if (x0 >= 16384) return score;
  if (s <= kSingleDropActivity) return score;
  if (mirrors) {
    const std::int32_t exitStep = x3 - x2;
    if (exitStep >= -14460 && exitStep <= -14450 && fall <= 25400 && xm1 - xm2 <= 12600) {
      return score;
    }
  }

  // The score with x(0) raised by 16384: only the three middle terms change.
  const std::int32_t r = std::abs(d2m2) + std::abs(d2m1 + kDropOffset) +
                         std::abs(d20 - 2 * kDropOffset) + std::abs(d21 + kDropOffset) +
                         std::abs(d22);
  const bool accept = 2 * r < s + kSingleDropSlack ||
                      (s > 113000 && r < kSingleDropRepairedBelow) ||
                      (mirrors && s > 68400 && r > 57200 && r < 57300) ||
                      (mirrors && s > 73400 && r >= 44601 && r <= 44699);
  // Mirrors' own rules lie inside R < kSingleDropRepairedBelow.
  static_assert(57300 <= kSingleDropRepairedBelow && 44699 < kSingleDropRepairedBelow);
  if (accept) repairRun(1, f);
  return score;
}
