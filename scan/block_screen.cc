// The screens' entry points: the one-frame screen (screenOne), the plain
// statement of a pass's screen that the scan uses for frames judged again
// after a repair and that the block screens are tested against; the fit
// of a screen to its window; and the choice of block screen,
// portable (screen_plain.cc) or AVX2 (screen_avx2.cc), from what the
// processor has.
#include "scan/block_screen.h"

#include <algorithm>
#include <cstdlib>

#include "repair/sample.h"
#include "scan/cpu.h"
#include "scan/screen_rules.h"

using namespace screen_rules;

bool screenFitsWindow(const ScanPass& pass) {
  const PassScreen& s = pass.screen;
  const std::int32_t reach = static_cast<std::int32_t>(std::min<std::uint32_t>(pass.reach, 64));
  // R is taken from S by its terms that the raise bends, d2(-1) .. d2(run).
  const bool repairedScored = s.repairedTimes == 0 || (s.scoreFrom <= -1 && s.run <= s.scoreTo);
  return s.enabled && s.scoreFrom >= 1 - kScreenBefore && s.scoreFrom <= s.scoreTo && s.run >= 1 &&
         s.scoreTo + 1 <= std::min(reach, kScreenAfter) && s.run <= std::min(reach, kScreenAfter) &&
         s.innerStepBelow >= 0 && repairedScored && pass.stride >= 1 && pass.stride <= 64;
}

// A call needs the score above scoreAbove and, where the run lies inside
// the scored terms, above fallAbove + riseAbove, since d2(0) + ... +
// d2(run-1) is the rise out of the run plus the fall into it.
std::int32_t quietScoreOf(const ScanPass& pass) {
  const PassScreen& s = pass.screen;
  const bool runScored = s.scoreFrom <= 0 && s.run - 1 <= s.scoreTo;
  const std::int32_t callAbove =
      std::max(s.scoreAbove, runScored ? s.fallAbove + s.riseAbove : s.scoreAbove);
  return std::min(signedThreshold(pass), callAbove);
}

namespace {

template <int From, int To, int Run>
Screened screenOneAs(const PassScreen& screen, const TrackSamples& track, std::uint32_t f,
                     int channel) {
  const ShapeOf<From, To, Run> shape(screen);
  // The window once, x(first) .. x(last): a frame judged again after a
  // repair costs this for every frame the repair may have changed.
  const std::int32_t first = std::min(shape.from - 1, -1);
  const std::int32_t last = std::max(shape.to + 1, shape.run);
  // Only screens that fit their window come here (screenFitsWindow).
  if (first < -kScreenBefore || last > kScreenAfter) std::abort();
  std::int32_t window[kScreenBefore + kScreenAfter + 1];
  for (std::int32_t k = first; k <= last; ++k) {
    window[k + kScreenBefore] = readSample(
        track, f - kScreenBefore + static_cast<std::uint32_t>(k + kScreenBefore), channel);
  }
  auto x = [&](std::int32_t k) { return window[k + kScreenBefore]; };
  auto d2 = [&](std::int32_t k) { return x(k - 1) - 2 * x(k) + x(k + 1); };
  std::int32_t score = 0;
  for (std::int32_t k = shape.from; k <= shape.to; ++k) score += std::abs(d2(k));
  bool call = x(-1) - x(0) > screen.fallAbove &&
              x(shape.run) - x(shape.run - 1) > screen.riseAbove && score > screen.scoreAbove;
  for (std::int32_t k = 0; k < shape.run; ++k) call = call && x(k) < kRoom;
  for (std::int32_t k = 0; k + 1 < shape.run; ++k) {
    call = call && std::abs(x(k + 1) - x(k)) < innerStepBelowOf(screen);
  }
  if (call && screen.repairedTimes != 0) {
    std::int32_t repaired = score;
    for (std::int32_t k = -1; k <= shape.run; ++k) {
      repaired += std::abs(d2(k) + raisedBend(k, shape.run)) - std::abs(d2(k));
    }
    call = screen.repairedTimes * repaired < screen.scoreTimes * score + screen.slack ||
           repaired < screen.repairedBelow;
  }
  return {score, call};
}

}  // namespace

Screened screenOne(const PassScreen& screen, const TrackSamples& track, std::uint32_t f,
                   int channel) {
  // The shapes of the pass table unrolled, as the block screens are.
#define BITMEND_ONE_SHAPE(name, from, to, run) \
  if (isShape(screen, from, to, run)) return screenOneAs<from, to, run>(screen, track, f, channel);
  BITMEND_SCREEN_SHAPES(BITMEND_ONE_SHAPE)
#undef BITMEND_ONE_SHAPE
  return screenOneAs<0, 0, 0>(screen, track, f, channel);
}

BlockScreen blockScreenFor(const ScanPass& pass) {
  if (avx2InUse()) {
    if (const BlockScreen avx2 = avx2BlockScreen(pass)) return avx2;
  }
  return plainBlockScreen(pass.screen);
}
