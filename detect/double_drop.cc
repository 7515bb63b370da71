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

#include "image/audio_image.h"
#include "repair/repair.h"
#include "repair/sample.h"

namespace {
// Both ends included.
bool within(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value >= low && value <= high;
}
}  // namespace

std::uint32_t detectDoubleDrop(std::uint32_t f) {
  const int ch = currentChannel;
  const std::int32_t xm3 = readSample(f - 3, ch);
  const std::int32_t xm2 = readSample(f - 2, ch);
  const std::int32_t xm1 = readSample(f - 1, ch);
  const std::int32_t x0 = readSample(f, ch);
  const std::int32_t x1 = readSample(f + 1, ch);
  const std::int32_t x2 = readSample(f + 2, ch);
  const std::int32_t x3 = readSample(f + 3, ch);
  const std::int32_t x4 = readSample(f + 4, ch);

  const std::int32_t d1m3 = xm2 - xm3;
  const std::int32_t d1m2 = xm1 - xm2;
  const std::int32_t d1m1 = x0 - xm1;
  const std::int32_t d10 = x1 - x0;
  const std::int32_t d11 = x2 - x1;
  const std::int32_t d12 = x3 - x2;
  const std::int32_t d13 = x4 - x3;
  const std::int32_t d2m2 = d1m2 - d1m3;
  const std::int32_t d2m1 = d1m1 - d1m2;
  const std::int32_t d20 = d10 - d1m1;
  const std::int32_t d21 = d11 - d10;
  const std::int32_t d22 = d12 - d11;
  const std::int32_t d23 = d13 - d12;
  const auto score = static_cast<std::uint32_t>(std::abs(d2m2) + std::abs(d2m1) + std::abs(d20) +
                                                std::abs(d21) + std::abs(d22) + std::abs(d23));
  const auto s = static_cast<std::int32_t>(score);

  if (!(xm1 - x0 > kDoubleDropFallAbove)) return score;
  if (!(d11 > kDoubleDropRiseAbove)) return score;
  if (x0 >= 16384 || x1 >= 16384) return score;
  if (s <= kDoubleDropActivity) return score;
  const bool mirrors = loadedTrack == TrackMirrors;
  if (mirrors && (within(d11, 23150, 23200) || within(d11, 12200, 12250) ||
                  within(d11, 11900, 11950) || within(d11, 23350, 23400))) {
    return score;
  }

  // The differences with x(0) and x(1) raised by 16384; d1'(0) = d1(0) and
  // d2'(-2) = d2(-2). The room check keeps both raised samples below 32768,
  // so they are exactly what the repair will write.
  const std::int32_t r1m1 = d1m1 + kDropOffset;
  const std::int32_t r11 = d11 - kDropOffset;
  const std::int32_t r2m1 = d2m1 + kDropOffset;
  const std::int32_t r20 = d20 - kDropOffset;
  const std::int32_t r21 = d21 - kDropOffset;
  const std::int32_t r22 = d22 + kDropOffset;
  // On this track a d2(3) in these two bands is read as x(4) having dropped
  // as well: it is scored as if x(4) were raised too.
  const bool nextDropped = mirrors && (within(d23, -16449, -16401) || within(d23, -15749, -15701));
  const std::int32_t r23 = nextDropped ? d23 + kDoubleDropMirrorsCorrection : d23;
  const std::int32_t r = std::abs(d2m2) + std::abs(r2m1) + std::abs(r20) + std::abs(r21) +
                         std::abs(r22) + std::abs(r23);

  // A clear improvement; else, where R is under S/5, one of three shape
  // rules; else the final tests must all pass.
  const bool accept =
      6 * r < s || r < kDoubleDropRepairedBelow ||
      (5 * r < s &&
       ((std::abs(d2m2) < 1800 && std::abs(r23) < 1800) ||
        (std::abs(d1m2) - std::abs(r1m1) < 300 && std::abs(d10) - std::abs(r11) < 850) ||
        (std::abs(r2m1) - std::abs(r20) < 100 && std::abs(r20) - std::abs(r21) < 1500))) ||
      (kDoubleDropFinalRepairedTimes * r < kDoubleDropFinalScoreTimes * s &&
       std::abs(d2m2) - std::abs(r2m1) < 350 && std::abs(r2m1) - std::abs(r20) < 170 &&
       std::abs(r21) - std::abs(r22) < 850);
  if (accept) repairRun(2, f);
  return score;
}
