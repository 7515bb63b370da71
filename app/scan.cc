#include "app/scan.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/progress.h"
#include "detect/double_drop.h"
#include "detect/lanterns_defects.h"
#include "detect/mirrors_defects.h"
#include "detect/quadruple_drop.h"
#include "detect/single_drop.h"
#include "detect/triple_drop.h"
#include "repair/repair.h"
#include "repair/sample.h"

std::array<ScanPass, kPassCount> passTable(TrackId track) {
  const bool mirrors = track == TrackMirrors;
  // The screens are the entry edge, the room, the exit edge and the
  // activity of each detector's table, the step inside a pair where the
  // gate bounds it, and what each accepting rule asks of R:
  //   - single drop: 2R < S + 4000 or R < 70000 (Mirrors' two further rules
  //     ask for R below 57300 and 44700); Mirrors relaxes the edges to 3000
  //     (with x(0) < -32000) and 5000;
  //   - double drop: 23R < 5S or R < 10000 (6R < S and 5R < S imply the
  //     first); on Mirrors a d2(3) in its two bands is scored raised, which
  //     takes at most 16384 off R, so both bounds move by that;
  //   - triple drop: 5R < 2S (4R < S implies it); quadruple drop: 4R < S;
  //   - pass 4 scores the second differences at f and f+1. Lanterns: the
  //     loosest first-pair row falls below -11500 and rises above 10300, the
  //     gate keeps the inner step under 8500. Mirrors: the loosest pair row
  //     falls below -16300 and leaves at -349 or more, the gate keeps the
  //     inner step under 6400.
  constexpr std::int32_t kMirrorsCorrection = 16384;
  const Detector trackDetector = mirrors ? detectMirrorsDefects : detectLanternsDefects;
  // clang-format off
  //                     score    fall   run  rise   activity inner  R rule: R*, S*, slack, R below
  const PassScreen singleDrop = mirrors
      ? PassScreen{true, -2, 2,   3000,  1,   5000,  50000,   0,     2, 1, 4000, 70000}
      : PassScreen{true, -2, 2,   4000,  1,   6000,  50000,   0,     2, 1, 4000, 70000};
  const PassScreen doubleDrop = mirrors
      ? PassScreen{true, -2, 3,   10000, 2,   11000, 55000,   0,     23, 5, 23 * kMirrorsCorrection,
                                                                     10000 + kMirrorsCorrection}
      : PassScreen{true, -2, 3,   10000, 2,   11000, 55000,   0,     23, 5, 0, 10000};
  const PassScreen tripleDrop =
        PassScreen{true, -2, 4,   14000, 3,   11000, -1,      0,     5, 2, 0, 0};
  const PassScreen quadrupleDrop =
        PassScreen{true, -2, 5,   15600, 4,   13900, -1,      0,     4, 1, 0, 0};
  const PassScreen trackDefects = mirrors
      ? PassScreen{true, 0, 1,    16300, 2,   -350,  -1,      6400,  0, 0, 0, 0}
      : PassScreen{true, 0, 1,    11500, 2,   10300, -1,      8500,  0, 0, 0, 0};
  //  detector             threshold  stride  reach  screen
  return {{
      {detectSingleDrop,    12000,     4,      3,     singleDrop},
      {detectDoubleDrop,    16000,     5,      4,     doubleDrop},
      {detectTripleDrop,    33000,     5,      5,     tripleDrop},
      {detectQuadrupleDrop, 30000,     6,      6,     quadrupleDrop},
      {trackDetector,       12000,     3,      6,     trackDefects},
  }};
  // clang-format on
}

namespace {

constexpr std::uint32_t kSpinnerFrames = 10000;

// Tells, for the visited frames in increasing order, where the progress
// display has work: a spinner turn at every visited multiple of 10000 and a
// drawing where the bar cell, frame * 65 / frameCount, differs from the one
// drawn last. Nothing in between needs computing, so the division is made
// about 65 times a pass instead of at every visited frame.
class ProgressEvents {
 public:
  ProgressEvents(std::uint32_t frameCount, std::uint32_t& lastBarCell)
      : frameCount_(frameCount), lastBarCell_(lastBarCell) {}

  // No visited frame below this has anything to do.
  std::uint64_t next() const { return next_; }

  // For each visited frame at or past next().
  void visit(std::uint32_t frame) {
    if (frame >= nextSpinner_) {
      if (frame % kSpinnerFrames == 0) advanceSpinner();
      nextSpinner_ = (std::uint64_t{frame} / kSpinnerFrames + 1) * kSpinnerFrames;
    }
    if (frame >= nextCell_) {
      const auto cell = static_cast<std::uint32_t>(std::uint64_t{frame} * kBarCells / frameCount_);
      if (cell != lastBarCell_) {
        drawProgressBar(cell);
        lastBarCell_ = cell;
      }
      // The first frame of the next cell: the least g with g * 65 >= (cell + 1) * frameCount.
      nextCell_ = ((std::uint64_t{cell} + 1) * frameCount_ + kBarCells - 1) / kBarCells;
    }
    next_ = std::min(nextSpinner_, nextCell_);
  }

 private:
  std::uint32_t frameCount_;
  std::uint32_t& lastBarCell_;
  // The first visited frame is checked for both.
  std::uint64_t nextSpinner_ = 0;
  std::uint64_t nextCell_ = 0;
  std::uint64_t next_ = 0;
};

// Near the end a window would reach past the last held frame. Those frames
// are still visited (the bar and the strides stay as they are) but not
// judged: the samples that would decide them do not exist, and inventing
// them could "repair" good samples. A drop there cannot be told from music.
std::uint32_t judgedEndOf(const ScanPass& pass, std::uint32_t frameCount) {
  return frameCount > pass.reach ? frameCount - pass.reach : 0;
}

std::uint32_t stepAfter(const ScanPass& pass, std::uint32_t score) {
  return score > pass.threshold ? 1 : pass.stride;
}

#ifdef BITMEND_CHECKED_SAMPLES
constexpr bool kCheckedBuild = true;
#else
constexpr bool kCheckedBuild = false;
#endif

// The screened scan judges the frames a block at a time, and within it
// looks at groups of frames (whether any needs a screen at all) and chunks
// of eight (which of them the scan visits).
constexpr std::uint32_t kBlockFrames = 1024;
constexpr std::uint32_t kGroupFrames = 32;
// How many |d2| a group's quiet test looks at: its 32 frames' terms, at
// most 32 + 7, in whole vectors.
constexpr std::ptrdiff_t kGroupReach = kGroupFrames + 8;
constexpr std::uint32_t kChunkFrames = 8;
static_assert(kBlockFrames % kGroupFrames == 0 && kGroupFrames % kChunkFrames == 0);
// Eight chunks make a word, whose frames the scan can often pass at once.
constexpr std::uint32_t kChunksPerWord = 8;
constexpr std::uint32_t kWordFrames = kChunksPerWord * kChunkFrames;
static_assert(kBlockFrames % kWordFrames == 0);
// Screens read from three frames before f to at most this many after it.
constexpr std::int32_t kScreenBefore = 3;
constexpr std::int32_t kScreenAfter = 6;
// A sample at or above this has no room for the 16384 a drop took.
constexpr std::int32_t kRoom = 16384;

// A repair by the call at frame f changes samples of its channel from f to
// f+4 at most (runs start at f or f+3); a window reaches three frames back,
// so the frames after f up to f+7 must be judged again.
constexpr std::uint32_t kRepairShadow = 4 + kScreenBefore;

bool screenFitsWindow(const ScanPass& pass) {
  const PassScreen& s = pass.screen;
  const std::int32_t reach = static_cast<std::int32_t>(std::min<std::uint32_t>(pass.reach, 64));
  // R is taken from S by its terms that the raise bends, d2(-1) .. d2(run).
  const bool repairedScored = s.repairedTimes == 0 || (s.scoreFrom <= -1 && s.run <= s.scoreTo);
  return s.enabled && s.scoreFrom >= 1 - kScreenBefore && s.scoreFrom <= s.scoreTo && s.run >= 1 &&
         s.scoreTo + 1 <= std::min(reach, kScreenAfter) && s.run <= std::min(reach, kScreenAfter) &&
         s.innerStepBelow >= 0 && repairedScored && pass.stride >= 1 && pass.stride <= 64;
}

// What raising x(0) .. x(run-1) by 16384 adds to d2(k).
constexpr std::int32_t raisedBend(std::int32_t k, std::int32_t run) {
  auto raised = [run](std::int32_t j) { return j >= 0 && j < run ? kDropOffset : 0; };
  return raised(k - 1) - 2 * raised(k) + raised(k + 1);
}

// The bounds of a screen's rules that are not in use, as ones every window
// meets: a step is at most 65535, R and S at most 8 * 131070.
std::int32_t innerStepBelowOf(const PassScreen& s) {
  return s.innerStepBelow != 0 ? s.innerStepBelow : INT32_MAX;
}
std::int32_t repairedBelowOf(const PassScreen& s) {
  return s.repairedTimes != 0 ? s.repairedBelow : INT32_MAX;
}

// What the screen says of a frame, one byte each.
constexpr std::uint8_t kBusyLeft = 1;   // the left score is above the pass threshold
constexpr std::uint8_t kCallLeft = 2;   // the detector must judge the left channel: it might repair
constexpr std::uint8_t kBusyRight = 4;  // the same for the right channel
constexpr std::uint8_t kCallRight = 8;
constexpr std::uint8_t kBusy = kBusyLeft | kBusyRight;
constexpr std::uint8_t kCall = kCallLeft | kCallRight;
constexpr std::uint8_t kChannelBits[2] = {kBusyLeft | kCallLeft, kBusyRight | kCallRight};

// Scores stay below 8 * 131070, so a threshold compares the same in 32 signed bits.
std::int32_t signedThreshold(const ScanPass& pass) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(pass.threshold, INT32_MAX));
}

// A score at or below this is neither above the threshold nor one the
// detector could repair at: a call needs the score above scoreAbove and,
// where the run lies inside the scored terms, above fallAbove + riseAbove,
// since d2(0) + ... + d2(run-1) is the rise out of the run plus the fall
// into it.
std::int32_t quietScoreOf(const ScanPass& pass) {
  const PassScreen& s = pass.screen;
  const bool runScored = s.scoreFrom <= 0 && s.run - 1 <= s.scoreTo;
  const std::int32_t callAbove =
      std::max(s.scoreAbove, runScored ? s.fallAbove + s.riseAbove : s.scoreAbove);
  return std::min(signedThreshold(pass), callAbove);
}

struct Screened {
  std::int32_t score;
  bool call;
};

// The screen of one channel of frame f, read through readSample: for the
// frames judged again after a repair, and to check the block's judgement.
Screened screenOne(const PassScreen& screen, std::uint32_t f, int channel) {
  auto x = [&](std::int32_t k) {
    return readSample(f - kScreenBefore + static_cast<std::uint32_t>(k + kScreenBefore), channel);
  };
  std::int32_t score = 0;
  for (std::int32_t k = screen.scoreFrom; k <= screen.scoreTo; ++k) {
    score += std::abs(x(k - 1) - 2 * x(k) + x(k + 1));
  }
  bool call = x(-1) - x(0) > screen.fallAbove &&
              x(screen.run) - x(screen.run - 1) > screen.riseAbove && score > screen.scoreAbove;
  for (std::int32_t k = 0; k < screen.run; ++k) call = call && x(k) < kRoom;
  for (std::int32_t k = 0; k + 1 < screen.run; ++k) {
    call = call && std::abs(x(k + 1) - x(k)) < innerStepBelowOf(screen);
  }
  if (screen.repairedTimes != 0) {
    std::int32_t repaired = score;
    for (std::int32_t k = -1; k <= screen.run; ++k) {
      const std::int32_t bend = x(k - 1) - 2 * x(k) + x(k + 1);
      repaired += std::abs(bend + raisedBend(k, screen.run)) - std::abs(bend);
    }
    call = call && (screen.repairedTimes * repaired < screen.scoreTimes * score + screen.slack ||
                    repaired < screen.repairedBelow);
  }
  return {score, call};
}

// Eight 0/1 bytes as eight bits, byte k as bit k.
std::uint32_t bitsOfBytes(std::uint64_t bytes) {
  return static_cast<std::uint32_t>((bytes * 0x0102040810204080ull) >> 56);
}

// A block's samples and what the screen makes of them.
struct BlockJob {
  const PassScreen* screen;
  std::int32_t threshold;
  std::int32_t quietBelow;
  std::ptrdiff_t frames;        // judged
  std::ptrdiff_t held;          // frames of samples, from kScreenBefore before the first
  const std::uint8_t* samples;  // the image's bytes of the first held frame
  // Scratch for one channel at a time: its samples, and d2 and |d2| of held
  // frame m + 1 at m.
  std::int32_t* x;
  std::int32_t* bend;
  std::int32_t* curvature;
  std::int32_t* scores;           // per judged frame
  std::uint8_t* channelFlags[2];  // kBusyLeft and kCallLeft per judged frame
  std::uint8_t* flags;            // both channels' flags per judged frame
};

// The screen of one channel of a block in plain loops over the whole block,
// which the compiler vectorises. With the screen's shape as template
// arguments (From, To, Run) the score's terms and the room tests unroll;
// <0, 0, 0> takes them from the screen instead.
template <int From, int To, int Run>
[[gnu::always_inline]] inline void screenChannelLoops(const BlockJob& job, int channel) {
  const PassScreen& screen = *job.screen;
  const bool fixed = Run != 0;
  const std::int32_t from = fixed ? From : screen.scoreFrom;
  const std::int32_t to = fixed ? To : screen.scoreTo;
  const std::int32_t run = fixed ? Run : screen.run;
  const std::int32_t fallAbove = screen.fallAbove, riseAbove = screen.riseAbove,
                     scoreAbove = screen.scoreAbove, threshold = job.threshold;
  const std::int32_t innerStepBelow = innerStepBelowOf(screen);
  const std::int32_t repairedTimes = screen.repairedTimes, scoreTimes = screen.scoreTimes,
                     slack = screen.slack, repairedBelow = repairedBelowOf(screen);
  const std::ptrdiff_t frames = job.frames, held = job.held;
  // The arrays never overlap; the byte stores must not make the compiler
  // reload every pointer.
  const std::uint8_t* __restrict bytes = job.samples + 2 * channel;
  std::int32_t* __restrict samples = job.x;
  std::int32_t* __restrict bends = job.bend;
  std::int32_t* __restrict curvatures = job.curvature;
  std::uint8_t* __restrict out = job.channelFlags[channel];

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
  // Where no score of the block can reach quietBelow, no frame is busy or
  // worth a call: most of a quiet recording.
  if ((to - from + 1) * largest <= job.quietBelow) {
    std::memset(out, 0, static_cast<std::size_t>(frames));
    return;
  }

  // x(k) of frame i is x[i + k]; its d2(k) is d2[i + k] and |d2(k)| is a[i + k].
  const std::int32_t* __restrict x = samples + kScreenBefore;
  const std::int32_t* __restrict d2 = bends + kScreenBefore - 1;
  const std::int32_t* __restrict a = curvatures + kScreenBefore - 1;
  std::int32_t* __restrict scores = job.scores;
  // Group by group, and the same test on each: in music most groups are
  // quiet. The largest |d2| is taken over whole vectors, past the group's
  // 32 + (to - from) terms; the extra ones only make the test stricter. A
  // group past the judged frames reads held scratch and writes flags that
  // nothing reads.
  for (std::ptrdiff_t group = 0; group < frames; group += kGroupFrames) {
    std::int32_t groupLargest = 0;
    for (std::ptrdiff_t m = group + from; m < group + from + kGroupReach; ++m) {
      groupLargest = std::max(groupLargest, a[m]);
    }
    if ((to - from + 1) * groupLargest <= job.quietBelow) {
      std::memset(out + group, 0, kGroupFrames);
      continue;
    }
    for (std::ptrdiff_t i = group; i < group + kGroupFrames; ++i) {
      std::int32_t score = 0;
      for (std::int32_t k = from; k <= to; ++k) score += a[i + k];
      scores[i] = score;
      bool call = (x[i - 1] - x[i] > fallAbove) & (x[i + run] - x[i + run - 1] > riseAbove) &
                  (score > scoreAbove);
      for (std::int32_t k = 0; k < run; ++k) call &= x[i + k] < kRoom;
      for (std::int32_t k = 0; k + 1 < run; ++k) {
        call &= std::abs(x[i + k + 1] - x[i + k]) < innerStepBelow;
      }
      out[i] =
          static_cast<std::uint8_t>((score > threshold ? kBusyLeft : 0) | (call ? kCallLeft : 0));
    }
  }
  if (repairedTimes == 0) return;
  // The test of R only over the groups where a frame passed the others:
  // few, except in the densest recordings.
  for (std::ptrdiff_t group = 0; group < frames; group += kGroupFrames) {
    std::uint64_t called = 0;
    for (std::uint32_t part = 0; part < kGroupFrames / 8; ++part) {
      std::uint64_t eight;
      std::memcpy(&eight, out + group + 8 * part, sizeof eight);
      called |= eight;
    }
    if ((called & 0x0101010101010101ull * kCallLeft) == 0) continue;
    for (std::ptrdiff_t i = group; i < group + kGroupFrames; ++i) {
      // R from S: only d2(-1) .. d2(run) bend, and where the run is longer
      // than two the ones inside it bend by nothing.
      const std::int32_t score = scores[i];
      std::int32_t repaired = score;
      for (std::int32_t k = -1; k <= run; ++k) {
        const std::int32_t bend = raisedBend(k, run);
        if (bend != 0) repaired += std::abs(d2[i + k] + bend) - a[i + k];
      }
      const bool accepted =
          (repairedTimes * repaired < scoreTimes * score + slack) | (repaired < repairedBelow);
      out[i] = static_cast<std::uint8_t>(out[i] & (accepted ? 0xFF : ~kCallLeft));
    }
  }
}

template <int From, int To, int Run>
[[gnu::always_inline]] inline void screenBlockLoops(const BlockJob& job) {
  screenChannelLoops<From, To, Run>(job, 0);
  screenChannelLoops<From, To, Run>(job, 1);
  const std::uint8_t* __restrict left = job.channelFlags[0];
  const std::uint8_t* __restrict right = job.channelFlags[1];
  std::uint8_t* __restrict flags = job.flags;
  const std::ptrdiff_t frames = job.frames;
  for (std::ptrdiff_t i = 0; i < frames; ++i) {
    flags[i] = static_cast<std::uint8_t>(left[i] | right[i] << 2);
  }
}

// Each shape of the pass table gets its own loops, built for the machine's
// widest vectors where the compiler can pick them at run time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define BITMEND_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BITMEND_VECTOR_CLONES
#endif
BITMEND_VECTOR_CLONES void screenSingleDropShape(const BlockJob& job) {
  screenBlockLoops<-2, 2, 1>(job);
}
BITMEND_VECTOR_CLONES void screenDoubleDropShape(const BlockJob& job) {
  screenBlockLoops<-2, 3, 2>(job);
}
BITMEND_VECTOR_CLONES void screenTripleDropShape(const BlockJob& job) {
  screenBlockLoops<-2, 4, 3>(job);
}
BITMEND_VECTOR_CLONES void screenQuadrupleDropShape(const BlockJob& job) {
  screenBlockLoops<-2, 5, 4>(job);
}
BITMEND_VECTOR_CLONES void screenPairShape(const BlockJob& job) {
  screenBlockLoops<0, 1, 2>(job);
}
void screenAnyShape(const BlockJob& job) {
  screenBlockLoops<0, 0, 0>(job);
}

using BlockScreen = void (*)(const BlockJob&);

BlockScreen blockScreenFor(const PassScreen& s) {
  struct Shape {
    std::int32_t from, to, run;
    BlockScreen screen;
  };
  static constexpr Shape kShapes[] = {
      {-2, 2, 1, screenSingleDropShape}, {-2, 3, 2, screenDoubleDropShape},
      {-2, 4, 3, screenTripleDropShape}, {-2, 5, 4, screenQuadrupleDropShape},
      {0, 1, 2, screenPairShape},
  };
  for (const Shape& shape : kShapes) {
    if (shape.from == s.scoreFrom && shape.to == s.scoreTo && shape.run == s.run) {
      return shape.screen;
    }
  }
  return screenAnyShape;
}

// The screen's flags on a block of frames, from the samples as they are when
// the scan reaches the block, and for each chunk of eight frames the busy
// and the called ones as bits.
class ScreenedBlock {
 public:
  explicit ScreenedBlock(const ScanPass& pass)
      : pass_(pass), screen_(blockScreenFor(pass.screen)), quietBelow_(quietScoreOf(pass)) {}

  void judge(std::uint32_t first, std::uint32_t end);

  // Judges `channel` of frames [from, to) again, clipped to the block.
  void rejudge(std::uint32_t from, std::uint32_t to, int channel) {
    from = std::max(from, first_);
    to = std::min(to, end_);
    const auto keep = static_cast<std::uint8_t>(~kChannelBits[channel]);
    for (std::uint32_t f = from; f < to; ++f) {
      std::uint8_t& flags = flags_[f - first_];
      flags = static_cast<std::uint8_t>((flags & keep) | channelFlagsOf(f, channel));
    }
    for (std::uint32_t f = from; f < to; f += kChunkFrames) markChunk((f - first_) / kChunkFrames);
    if (from < to) markChunk((to - 1 - first_) / kChunkFrames);
  }

  std::uint32_t first() const { return first_; }
  std::uint8_t flags(std::uint32_t frame) const { return flags_[frame - first_]; }
  // Chunk c holds frames first + 8c .. first + 8c + 7.
  std::uint8_t busyBits(std::uint32_t chunk) const { return busyBits_[chunk]; }
  std::uint8_t callBits(std::uint32_t chunk) const { return callBits_[chunk]; }
  // Word w holds chunks 8w .. 8w + 7, frame k of the word as bit k.
  std::uint64_t busyWord(std::uint32_t word) const {
    return wordOf(busyBits_ + kChunksPerWord * word);
  }
  std::uint64_t callWord(std::uint32_t word) const {
    return wordOf(callBits_ + kChunksPerWord * word);
  }

  // What the screen says of a channel of frame f now, straight from the
  // samples, and of both channels.
  std::uint8_t channelFlagsOf(std::uint32_t f, int channel) const {
    const Screened screened = screenOne(pass_.screen, f, channel);
    const auto flags =
        static_cast<std::uint8_t>((screened.score > signedThreshold(pass_) ? kBusyLeft : 0) |
                                  (screened.call ? kCallLeft : 0));
    return static_cast<std::uint8_t>(flags << (2 * channel));
  }
  std::uint8_t flagsOf(std::uint32_t f) const {
    return static_cast<std::uint8_t>(channelFlagsOf(f, 0) | channelFlagsOf(f, 1));
  }

 private:
  void markChunk(std::uint32_t chunk) {
    std::uint64_t bytes;
    std::memcpy(&bytes, flags_ + kChunkFrames * chunk, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) bytes = byteswap64(bytes);
    constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
    busyBits_[chunk] = static_cast<std::uint8_t>(bitsOfBytes((bytes | bytes >> 2) & kEveryByte));
    callBits_[chunk] =
        static_cast<std::uint8_t>(bitsOfBytes((bytes >> 1 | bytes >> 3) & kEveryByte));
  }
  static std::uint64_t wordOf(const std::uint8_t* chunkBits) {
    std::uint64_t word = 0;
    for (std::uint32_t c = kChunksPerWord; c-- > 0;) word = word << kChunkFrames | chunkBits[c];
    return word;
  }
  static std::uint64_t byteswap64(std::uint64_t v) {
    std::uint64_t out = 0;
    for (int i = 0; i < 8; ++i) out = (out << 8) | ((v >> (8 * i)) & 0xFF);
    return out;
  }

  static constexpr std::size_t kHeld = kBlockFrames + kScreenBefore + kScreenAfter;

  const ScanPass& pass_;
  BlockScreen screen_;
  std::int32_t quietBelow_;
  std::uint32_t first_ = 0, end_ = 0;
  std::int32_t x_[kHeld]{};
  std::int32_t bend_[kHeld]{};
  // With room for the last group's quiet test.
  std::int32_t curvature_[kHeld + kGroupReach]{};
  std::int32_t scores_[kBlockFrames]{};
  std::uint8_t channelFlags_[2][kBlockFrames]{};
  std::uint8_t flags_[kBlockFrames]{};
  std::uint8_t busyBits_[kBlockFrames / kChunkFrames]{};
  std::uint8_t callBits_[kBlockFrames / kChunkFrames]{};
};

void ScreenedBlock::judge(std::uint32_t first, std::uint32_t end) {
  first_ = first;
  end_ = end;
  const std::uint32_t frames = end - first;
  const auto after =
      static_cast<std::uint32_t>(std::max(pass_.screen.scoreTo + 1, pass_.screen.run));
  const std::size_t held = frames + kScreenBefore + after;
  const std::uint64_t from = samplePosition(first - kScreenBefore, 0);
  checkSampleAccess(from);
  checkSampleAccess(from + 4 * held - 2);
  const BlockJob job{&pass_.screen,
                     signedThreshold(pass_),
                     quietBelow_,
                     frames,
                     static_cast<std::ptrdiff_t>(held),
                     audioImage.bytes.get() + from,
                     x_,
                     bend_,
                     curvature_,
                     scores_,
                     {channelFlags_[0], channelFlags_[1]},
                     flags_};
  screen_(job);
  for (std::uint32_t chunk = 0; chunk * kChunkFrames < frames; ++chunk) markChunk(chunk);
}

// Stops a checked build where the screen and the detector disagree.
[[maybe_unused]] void checkScreen(bool agrees) {
  if (!agrees) std::abort();
}

// Judges a frame whose screen asks for the detector in a channel (checked
// builds: every frame, with every flag checked); returns its step.
std::uint32_t judgeFrame(const ScanPass& pass, ScreenedBlock& block, std::uint32_t frame) {
  const std::uint8_t flags = block.flags(frame);
  if constexpr (kCheckedBuild) checkScreen(block.flagsOf(frame) == flags);
  bool busy = false;
  for (int channel = 0; channel < 2; ++channel) {
    const auto bits = static_cast<std::uint8_t>(flags >> (2 * channel));
    if ((bits & kCallLeft) == 0 && !kCheckedBuild) {
      // The detector would return the screen's score and change nothing.
      busy = busy || (bits & kBusyLeft) != 0;
      continue;
    }
    const Screened screened = kCheckedBuild ? screenOne(pass.screen, frame, channel) : Screened{};
    std::uint32_t& counter = channel == 0 ? leftRepairCount : rightRepairCount;
    const std::uint32_t before = counter;
    currentChannel = channel;
    const std::uint32_t score = pass.detect(frame);
    if constexpr (kCheckedBuild) {
      checkScreen(static_cast<std::uint32_t>(screened.score) == score &&
                  ((bits & kCallLeft) != 0 || counter == before));
    }
    busy = busy || score > pass.threshold;
    if (counter != before) block.rejudge(frame + 1, frame + 1 + kRepairShadow, channel);
  }
  return busy ? 1 : pass.stride;
}

// For each set of busy frames of a chunk and each first visited frame in
// it: which of its frames the scan visits, and how far past its end the
// next visited frame lies.
class ChunkVisits {
 public:
  explicit ChunkVisits(std::uint32_t stride) {
    for (std::uint32_t busy = 0; busy < 256; ++busy) {
      for (std::uint32_t start = 0; start < kChunkFrames; ++start) {
        std::uint32_t visited = 0, f = start;
        for (; f < kChunkFrames; f += (busy >> f & 1) != 0 ? 1 : stride) visited |= 1u << f;
        table_[busy][start] = static_cast<std::uint16_t>(visited | (f - kChunkFrames) << 8);
      }
    }
  }
  std::uint32_t visited(std::uint32_t busy, std::uint32_t start) const {
    return table_[busy][start] & 0xFFu;
  }
  std::uint32_t beyond(std::uint32_t busy, std::uint32_t start) const {
    return table_[busy][start] >> 8;
  }

 private:
  std::uint16_t table_[256][kChunkFrames];
};

}  // namespace

void runPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell) {
  resetProgressBar();
  const std::uint32_t judgedEnd = judgedEndOf(pass, frameCount);
  ProgressEvents progress(frameCount, lastBarCell);
  for (std::uint32_t frame = 3; frame < frameCount;) {
    std::uint32_t score = 0;
    if (frame < judgedEnd) {
      currentChannel = 0;
      const std::uint32_t left = pass.detect(frame);
      currentChannel = 1;
      const std::uint32_t right = pass.detect(frame);
      score = std::max(left, right);
    }
    if (frame >= progress.next()) progress.visit(frame);
    frame += stepAfter(pass, score);
  }
  std::cout << std::endl;
}

namespace {

// Visits the frames from `frame` up to `end` one at a time.
void visitFrames(const ScanPass& pass, ScreenedBlock& block, ProgressEvents& progress,
                 std::uint32_t& frame, std::uint32_t end) {
  while (frame < end) {
    const std::uint8_t flags = block.flags(frame);
    std::uint32_t step = (flags & kBusy) != 0 ? 1 : pass.stride;
    if ((flags & kCall) != 0 || kCheckedBuild) {
      step = judgeFrame(pass, block, frame);
    }
    if (frame >= progress.next()) progress.visit(frame);
    frame += step;
  }
}

// Within a chunk, from visited frame to visited frame that needs the
// detector (a repair there may change the flags of the frames after it);
// returns the block offset of the first visited frame past the chunk. Kept
// out of the scan's loop, which then holds its state in registers.
[[gnu::noinline]] std::uint32_t judgeChunk(const ScanPass& pass, ScreenedBlock& block,
                                           const ChunkVisits& visits, std::uint32_t chunk,
                                           std::uint32_t start) {
  const std::uint32_t chunkStart = chunk * kChunkFrames;
  for (;;) {
    const std::uint32_t busy = block.busyBits(chunk);
    const std::uint32_t called = visits.visited(busy, start) & block.callBits(chunk);
    if (called == 0) return chunkStart + kChunkFrames + visits.beyond(busy, start);
    const auto at = static_cast<std::uint32_t>(std::countr_zero(called));
    start = at + judgeFrame(pass, block, block.first() + chunkStart + at);
    if (start >= kChunkFrames) return chunkStart + start;
  }
}

}  // namespace

void runScreenedPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell) {
  if (!screenFitsWindow(pass)) {
    runPass(pass, frameCount, lastBarCell);
    return;
  }
  resetProgressBar();
  const std::uint32_t judgedEnd = judgedEndOf(pass, frameCount);
  ProgressEvents progress(frameCount, lastBarCell);
  // About 18 KiB and 4 KiB, kept for the whole pass.
  ScreenedBlock block(pass);
  const ChunkVisits visits(pass.stride);
  // From frame k < 8 of a word with no busy frame, the first visited frame
  // past the word lies this far past it.
  std::uint32_t quietBeyond[kChunkFrames];
  for (std::uint32_t start = 0; start < kChunkFrames; ++start) {
    std::uint32_t f = start;
    while (f < kWordFrames) f += pass.stride;
    quietBeyond[start] = f - kWordFrames;
  }
  std::uint32_t frame = 3;
  while (frame < judgedEnd) {
    const std::uint32_t first = frame;
    const std::uint32_t end = first + std::min(judgedEnd - first, kBlockFrames);
    block.judge(first, end);
    // Whole chunks in order: the visited frames of a chunk that need
    // neither the detector nor the progress display are passed in one step
    // to the first visited frame past it. Strides below a chunk keep that
    // frame in the next chunk.
    const std::uint32_t fullChunks = (end - first) / kChunkFrames;
    std::uint32_t offset = frame - first;
    // No visited frame before this block offset has progress to show.
    std::uint64_t quietUntil = progress.next() - std::min<std::uint64_t>(progress.next(), first);
    for (std::uint32_t chunk = offset / kChunkFrames; chunk < fullChunks; ++chunk) {
      const std::uint32_t chunkStart = chunk * kChunkFrames;
      if (offset >= chunkStart + kChunkFrames) continue;
      const std::uint32_t start = offset - chunkStart;
      // A whole word at once where nothing in it calls the detector and its
      // visited frames are plain to see: none busy (the stride all the way)
      // or all busy (every frame).
      if (!kCheckedBuild && chunk % kChunksPerWord == 0 && chunk + kChunksPerWord <= fullChunks &&
          quietUntil >= chunkStart + kWordFrames) {
        const std::uint64_t busyFromStart = block.busyWord(chunk / kChunksPerWord) >> start;
        const std::uint64_t calledFromStart = block.callWord(chunk / kChunksPerWord) >> start;
        if (calledFromStart == 0 &&
            (busyFromStart == 0 || busyFromStart == ~std::uint64_t{0} >> start)) {
          offset = chunkStart + kWordFrames + (busyFromStart == 0 ? quietBeyond[start] : 0);
          chunk += kChunksPerWord - 1;
          continue;
        }
        // Nothing called, some frames busy: only where the word is left
        // matters, chunk to chunk.
        if (calledFromStart == 0) {
          std::uint32_t at = start;
          for (std::uint32_t c = chunk; c < chunk + kChunksPerWord; ++c) {
            at = visits.beyond(block.busyBits(c), at);
          }
          offset = chunkStart + kWordFrames + at;
          chunk += kChunksPerWord - 1;
          continue;
        }
      }
      const std::uint32_t busy = block.busyBits(chunk);
      if (!kCheckedBuild && (visits.visited(busy, start) & block.callBits(chunk)) == 0 &&
          quietUntil >= chunkStart + kChunkFrames) {
        offset = chunkStart + kChunkFrames + visits.beyond(busy, start);
        continue;
      }
      if (kCheckedBuild || quietUntil < chunkStart + kChunkFrames) {
        frame = first + offset;
        visitFrames(pass, block, progress, frame, first + chunkStart + kChunkFrames);
        offset = frame - first;
        quietUntil = progress.next() - std::min<std::uint64_t>(progress.next(), first);
      } else {
        offset = judgeChunk(pass, block, visits, chunk, start);
      }
    }
    frame = first + offset;
    // The frames of a last, partial chunk one by one.
    visitFrames(pass, block, progress, frame, end);
    // As after the detector's calls at a judged frame.
    currentChannel = 1;
  }
  for (; frame < frameCount; frame += stepAfter(pass, 0)) {
    if (frame >= progress.next()) progress.visit(frame);
  }
  std::cout << std::endl;
}

void runScan(std::uint32_t frameCount) {
  // The header may declare more data than the file holds; only held frames
  // are scanned, and the bar runs over those.
  const std::uint32_t frames = std::min(frameCount, heldFrameCount());
  std::uint32_t lastBarCell = 1;
  for (const ScanPass& pass : passTable(loadedTrack)) runScreenedPass(pass, frames, lastBarCell);
}
