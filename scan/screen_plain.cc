// The portable block screen: the screen's rules (block_screen.h) in plain
// 32-bit loops over one channel at a time, which the compiler vectorises
// with what every processor of the target family has. Every machine can
// run it; the AVX2 form (screen_avx2.cc) computes the same flags and is
// tested against it and against the one-frame screen (block_screen.cc).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "repair/sample.h"
#include "scan/screen_rules.h"

using namespace screen_rules;

namespace {

// One channel of a block, as every block screen gets it.
struct ChannelJob {
  const PassScreen* screen;
  std::int32_t threshold;
  std::int32_t quietBelow;
  const std::uint8_t* samples;  // the channel's first held sample in the image
  std::ptrdiff_t frames;        // judged
  std::ptrdiff_t held;          // frames of samples, from kScreenBefore before the first
  BlockScratch* scratch;
  std::uint8_t* out;  // kBusyFlag and kCallFlag per judged frame
};

// Takes the channel's samples out of the image, with their second
// differences; false where no score of the block can reach quietBelow, with
// every flag 0: most of a quiet recording.
template <int From, int To, int Run>
[[gnu::always_inline]] inline bool prepareChannel(const ChannelJob& job) {
  const ShapeOf<From, To, Run> shape(*job.screen);
  const std::ptrdiff_t held = job.held;
  // The arrays never overlap; the stores must not make the compiler reload
  // every pointer.
  const std::uint8_t* __restrict bytes = job.samples;
  std::int32_t* __restrict samples = job.scratch->x;
  std::int32_t* __restrict bends = job.scratch->bend;
  std::int32_t* __restrict curvatures = job.scratch->curvature;

  for (std::ptrdiff_t m = 0; m < held; ++m) {
    std::uint16_t bits;
    std::memcpy(&bits, bytes + kBlockAlign * m, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) {
      bits = static_cast<std::uint16_t>((bits >> 8) | (bits << 8));
    }
    samples[m] = static_cast<std::int16_t>(bits);
  }
  std::int32_t largest = 0;
  for (std::ptrdiff_t m = 0; m + 2 < held; ++m) {
    const std::int32_t bend = samples[m] - 2 * samples[m + 1] + samples[m + 2];
    bends[m] = bend;
    curvatures[m] = std::abs(bend);
    largest = std::max(largest, std::abs(bend));
  }
  if ((shape.to - shape.from + 1) * largest <= job.quietBelow) {
    std::memset(job.out, 0, static_cast<std::size_t>(job.frames));
    return false;
  }
  return true;
}

// Whether no frame of the group from `group` on can be busy or worth a
// call. The largest |d2| is taken over whole vectors, past the group's
// 32 + (to - from) terms; the extra ones only make the test stricter.
template <int From, int To, int Run>
[[gnu::always_inline]] inline bool quietGroup(const ChannelJob& job, std::ptrdiff_t group) {
  const ShapeOf<From, To, Run> shape(*job.screen);
  const std::int32_t* __restrict a = job.scratch->curvature + kScreenBefore - 1;
  std::int32_t largest = 0;
  for (std::ptrdiff_t m = group + shape.from; m < group + shape.from + kGroupReach; ++m) {
    largest = std::max(largest, a[m]);
  }
  return (shape.to - shape.from + 1) * largest <= job.quietBelow;
}

// The flags of a group's 32 frames from everything but R. A group past the
// judged frames reads held scratch and writes flags that nothing reads.
template <int From, int To, int Run>
[[gnu::always_inline]] inline void screenGroup(const ChannelJob& job, std::ptrdiff_t group) {
  const PassScreen& screen = *job.screen;
  const ShapeOf<From, To, Run> shape(screen);
  const std::int32_t from = shape.from, to = shape.to, run = shape.run;
  const std::int32_t fallAbove = screen.fallAbove, riseAbove = screen.riseAbove,
                     scoreAbove = screen.scoreAbove, threshold = job.threshold;
  const std::int32_t innerStepBelow = innerStepBelowOf(screen);
  // x(k) of frame i is x[i + k], |d2(k)| is a[i + k].
  const std::int32_t* __restrict x = job.scratch->x + kScreenBefore;
  const std::int32_t* __restrict a = job.scratch->curvature + kScreenBefore - 1;
  std::uint8_t* __restrict out = job.out;
  for (std::ptrdiff_t i = group; i < group + kGroupFrames; ++i) {
    std::int32_t score = 0;
    for (std::int32_t k = from; k <= to; ++k) score += a[i + k];
    bool call = (x[i - 1] - x[i] > fallAbove) & (x[i + run] - x[i + run - 1] > riseAbove) &
                (score > scoreAbove);
    for (std::int32_t k = 0; k < run; ++k) call &= x[i + k] < kRoom;
    for (std::int32_t k = 0; k + 1 < run; ++k) {
      call &= std::abs(x[i + k + 1] - x[i + k]) < innerStepBelow;
    }
    out[i] =
        static_cast<std::uint8_t>((score > threshold ? kBusyFlag : 0) | (call ? kCallFlag : 0));
  }
}

// Clears the call flags where R fails the screen's test, only over the
// groups where a frame passed the others: few, except in the densest
// recordings.
template <int From, int To, int Run>
[[gnu::always_inline]] inline void testRepaired(const ChannelJob& job) {
  const PassScreen& screen = *job.screen;
  if (screen.repairedTimes == 0) return;
  const ShapeOf<From, To, Run> shape(screen);
  const std::int32_t from = shape.from, to = shape.to, run = shape.run;
  const std::int32_t repairedTimes = screen.repairedTimes, scoreTimes = screen.scoreTimes,
                     slack = screen.slack, repairedBelow = repairedBelowOf(screen);
  // d2(k) of frame i is d2[i + k].
  const std::int32_t* __restrict d2 = job.scratch->bend + kScreenBefore - 1;
  std::uint8_t* __restrict out = job.out;
  for (std::ptrdiff_t group = 0; group < job.frames; group += kGroupFrames) {
    if (!anyCalled(out + group, kGroupFrames)) continue;
    for (std::ptrdiff_t i = group; i < group + kGroupFrames; ++i) {
      std::int32_t score = 0;
      for (std::int32_t k = from; k <= to; ++k) score += std::abs(d2[i + k]);
      // R from S: only d2(-1) .. d2(run) bend, and where the run is longer
      // than two the ones inside it bend by nothing.
      std::int32_t repaired = score;
      for (std::int32_t k = -1; k <= run; ++k) {
        const std::int32_t bend = raisedBend(k, run);
        if (bend != 0) repaired += std::abs(d2[i + k] + bend) - std::abs(d2[i + k]);
      }
      const bool accepted =
          (repairedTimes * repaired < scoreTimes * score + slack) | (repaired < repairedBelow);
      out[i] = static_cast<std::uint8_t>(out[i] & (accepted ? 0xFF : ~kCallFlag));
    }
  }
}

template <int From, int To, int Run>
[[gnu::always_inline]] inline void screenChannel(const ChannelJob& job) {
  if (!prepareChannel<From, To, Run>(job)) return;
  for (std::ptrdiff_t group = 0; group < job.frames; group += kGroupFrames) {
    if (quietGroup<From, To, Run>(job, group)) {
      std::memset(job.out + group, 0, kGroupFrames);
    } else {
      screenGroup<From, To, Run>(job, group);
    }
  }
  testRepaired<From, To, Run>(job);
}

// Both channels' flags in one byte a frame, and the chunk bits.
[[gnu::always_inline]] inline void combineChannels(const BlockScratch& scratch,
                                                   std::ptrdiff_t frames, BlockFlags& flags) {
  const std::uint8_t* __restrict left = scratch.channelFlags[0];
  const std::uint8_t* __restrict right = scratch.channelFlags[1];
  std::uint8_t* __restrict out = flags.frame;
  for (std::ptrdiff_t i = 0; i < frames; ++i) {
    out[i] = static_cast<std::uint8_t>(left[i] | right[i] << 2);
  }
  for (std::uint32_t chunk = 0; chunk * kChunkFrames < frames; ++chunk) markChunk(flags, chunk);
}

ChannelJob channelJob(const PassScreen& screen, std::int32_t threshold, std::int32_t quietBelow,
                      const std::uint8_t* samples, std::ptrdiff_t frames, std::ptrdiff_t held,
                      BlockScratch& scratch, int channel) {
  return {&screen, threshold, quietBelow, samples + 2 * channel,
          frames,  held,      &scratch,   scratch.channelFlags[channel]};
}

// One block screen for each shape of the pass table, and <0, 0, 0> for any
// other shape. Built for the baseline of the target and nothing more: this
// is the form a processor without AVX2 runs, and the one the tests run with
// the AVX2 switch off, so it must not hold AVX2 code of its own.
template <int From, int To, int Run>
void screenBlockPlain(const PassScreen& screen, std::int32_t threshold, std::int32_t quietBelow,
                      const std::uint8_t* samples, std::size_t, std::ptrdiff_t frames,
                      std::ptrdiff_t held, BlockScratch& scratch, BlockFlags& flags) {
  for (int channel = 0; channel < 2; ++channel) {
    screenChannel<From, To, Run>(
        channelJob(screen, threshold, quietBelow, samples, frames, held, scratch, channel));
  }
  combineChannels(scratch, frames, flags);
}

}  // namespace

BlockScreen screen_rules::plainBlockScreen(const PassScreen& screen) {
#define BITMEND_PLAIN_SHAPE(name, from, to, run) \
  if (isShape(screen, from, to, run)) return screenBlockPlain<from, to, run>;
  BITMEND_SCREEN_SHAPES(BITMEND_PLAIN_SHAPE)
#undef BITMEND_PLAIN_SHAPE
  return screenBlockPlain<0, 0, 0>;
}
