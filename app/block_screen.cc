#include "app/block_screen.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "repair/repair.h"
#include "repair/sample.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BITMEND_AVX2_SCREENS 1
#include <immintrin.h>
#else
#define BITMEND_AVX2_SCREENS 0
#endif

bool blockScreensUseAvx2 = true;

namespace {

// A sample at or above this has no room for the 16384 a drop took.
constexpr std::int32_t kRoom = 16384;

// How many |d2| a group's quiet test looks at: its 32 frames' terms, at
// most 32 + 7, in whole vectors.
constexpr std::ptrdiff_t kGroupReach = kGroupFrames + 8;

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

// Whether any of `count` flag bytes (a multiple of 8) has kCallFlag.
bool anyCalled(const std::uint8_t* flags, std::ptrdiff_t count) {
  std::uint64_t called = 0;
  for (std::ptrdiff_t part = 0; part < count; part += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, flags + part, sizeof eight);
    called |= eight;
  }
  return (called & 0x0101010101010101ull * kCallFlag) != 0;
}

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

// The screen's shape as template arguments (From, To, Run) lets the score's
// terms and the room tests unroll; <0, 0, 0> takes them from the screen.
template <int From, int To, int Run>
struct ShapeOf {
  explicit ShapeOf(const PassScreen& s)
      : from(Run != 0 ? From : s.scoreFrom),
        to(Run != 0 ? To : s.scoreTo),
        run(Run != 0 ? Run : s.run) {}
  std::int32_t from, to, run;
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

// Each shape of the pass table gets its own loops, built for the machine's
// widest vectors where the compiler can pick them at run time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define BITMEND_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BITMEND_VECTOR_CLONES
#endif

template <int From, int To, int Run>
[[gnu::always_inline]] inline void screenBlockPlain(const PassScreen& screen,
                                                    std::int32_t threshold, std::int32_t quietBelow,
                                                    const std::uint8_t* samples,
                                                    std::ptrdiff_t frames, std::ptrdiff_t held,
                                                    BlockScratch& scratch, BlockFlags& flags) {
  for (int channel = 0; channel < 2; ++channel) {
    screenChannel<From, To, Run>(
        channelJob(screen, threshold, quietBelow, samples, frames, held, scratch, channel));
  }
  combineChannels(scratch, frames, flags);
}

#define BITMEND_PLAIN_SHAPE(name, from, to, run)                                                   \
  BITMEND_VECTOR_CLONES void name(const PassScreen& screen, std::int32_t threshold,                \
                                  std::int32_t quietBelow, const std::uint8_t* samples,            \
                                  std::size_t, std::ptrdiff_t frames, std::ptrdiff_t held,         \
                                  BlockScratch& scratch, BlockFlags& flags) {                      \
    screenBlockPlain<from, to, run>(screen, threshold, quietBelow, samples, frames, held, scratch, \
                                    flags);                                                        \
  }
BITMEND_PLAIN_SHAPE(plainSingleDropShape, -2, 2, 1)
BITMEND_PLAIN_SHAPE(plainDoubleDropShape, -2, 3, 2)
BITMEND_PLAIN_SHAPE(plainTripleDropShape, -2, 4, 3)
BITMEND_PLAIN_SHAPE(plainQuadrupleDropShape, -2, 5, 4)
BITMEND_PLAIN_SHAPE(plainPairShape, 0, 1, 2)
BITMEND_PLAIN_SHAPE(plainAnyShape, 0, 0, 0)
#undef BITMEND_PLAIN_SHAPE

#if BITMEND_AVX2_SCREENS
#define BITMEND_AVX2 __attribute__((target("avx2")))

BITMEND_AVX2 inline __m256i loadVector(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
BITMEND_AVX2 inline __m256i allOnes() {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_cmpeq_epi16(zero, zero);
}
// Unsigned 16-bit v > bound: v - bound does not saturate to 0.
BITMEND_AVX2 inline __m256i aboveUnsigned(__m256i v, __m256i bound) {
  return _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_subs_epu16(v, bound), _mm256_setzero_si256()),
                          allOnes());
}

// d2 in 32 bits of eight 16-bit samples and their neighbours either side.
BITMEND_AVX2 inline __m256i bendOf(__m128i before, __m128i at, __m128i after) {
  const __m256i middle = _mm256_cvtepi16_epi32(at);
  return _mm256_sub_epi32(
      _mm256_add_epi32(_mm256_cvtepi16_epi32(before), _mm256_cvtepi16_epi32(after)),
      _mm256_add_epi32(middle, middle));
}

BITMEND_AVX2 inline std::int32_t largestOf(__m256i v) {
  alignas(32) std::uint16_t lanes[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return *std::max_element(lanes, lanes + 16);
}

// The same flags from both channels at once, sixteen samples to a vector,
// straight from the interleaved samples: value j is channel j % 2 of frame
// j / 2, and frame k later is 2k values on. |d2| saturates at 65535 and the
// score with it, and the steps saturate at -32768 and 32767: every bound
// compared with them lies inside those ranges (wideScreenFits), so each
// comparison comes out as in 32 bits. R is tested in 32 bits.
template <int From, int To, int Run>
BITMEND_AVX2 void screenBlockAvx2(const PassScreen& screen, std::int32_t threshold,
                                  std::int32_t quietBelow, const std::uint8_t* samples,
                                  std::size_t available, std::ptrdiff_t frames, std::ptrdiff_t held,
                                  BlockScratch& scratch, BlockFlags& flags) {
  const ShapeOf<From, To, Run> shape(screen);
  const std::int32_t from = shape.from, to = shape.to, run = shape.run;
  const std::ptrdiff_t values = 2 * held;
  // The vectors read up to this many values from the first: near the end of
  // the image they come from a copy padded with silence.
  constexpr std::size_t kReadValues = BlockScratch::kPairValues;
  const std::int16_t* x0 = reinterpret_cast<const std::int16_t*>(samples);
  if (available < 2 * kReadValues) {
    std::memset(scratch.pairCopy, 0, sizeof scratch.pairCopy);
    std::memcpy(scratch.pairCopy, samples, std::min(available, 2 * kReadValues));
    x0 = scratch.pairCopy;
  }
  const __m256i zero = _mm256_setzero_si256();

  // d2 and |d2| of value j + 2 at j, in 32 bits and saturated in 16.
  std::int32_t* bends = scratch.pairBend;
  std::uint16_t* curvatures = scratch.pairCurvature;
  __m256i largestVector = zero;
  for (std::ptrdiff_t j = 0; j + 4 < values; j += 16) {
    const __m256i before = loadVector(x0 + j);
    const __m256i at = loadVector(x0 + j + 2);
    const __m256i after = loadVector(x0 + j + 4);
    const __m256i low = bendOf(_mm256_castsi256_si128(before), _mm256_castsi256_si128(at),
                               _mm256_castsi256_si128(after));
    const __m256i high =
        bendOf(_mm256_extracti128_si256(before, 1), _mm256_extracti128_si256(at, 1),
               _mm256_extracti128_si256(after, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bends + j), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bends + j + 8), high);
    const __m256i curvature = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_abs_epi32(low), _mm256_abs_epi32(high)), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(curvatures + j), curvature);
    largestVector = _mm256_max_epu16(largestVector, curvature);
  }
  const std::int32_t terms = to - from + 1;

  // The last vector may reach past the held values; their |d2| only makes
  // the test stricter.
  if (terms * largestOf(largestVector) <= quietBelow) {
    const auto chunks = static_cast<std::size_t>((frames + kChunkFrames - 1) / kChunkFrames);
    std::memset(flags.frame, 0, static_cast<std::size_t>(frames));
    std::memset(flags.busy, 0, chunks);
    std::memset(flags.called, 0, chunks);
    return;
  }

  const __m256i thresholdVector = _mm256_set1_epi16(static_cast<std::int16_t>(threshold));
  const __m256i scoreAbove =
      _mm256_set1_epi16(static_cast<std::int16_t>(std::max(screen.scoreAbove, 0)));
  const bool anyScore = screen.scoreAbove < 0;
  const __m256i fallAbove = _mm256_set1_epi16(static_cast<std::int16_t>(screen.fallAbove));
  const __m256i riseAbove = _mm256_set1_epi16(static_cast<std::int16_t>(screen.riseAbove));
  const __m256i roomAbove = _mm256_set1_epi16(static_cast<std::int16_t>(kRoom - 1));
  const bool inner = screen.innerStepBelow != 0;
  const __m256i innerBelow =
      _mm256_set1_epi16(static_cast<std::int16_t>(inner ? screen.innerStepBelow : 1));
  const __m256i innerAbove =
      _mm256_set1_epi16(static_cast<std::int16_t>(inner ? -screen.innerStepBelow : -1));
  const __m256i busyFlag = _mm256_set1_epi16(kBusyFlag);
  const __m256i callFlag = _mm256_set1_epi16(kCallFlag);
  // Of judged value j: x(k) is x[j + 2k], |d2(k)| is a[j + 2k].
  const std::int16_t* x = x0 + 2 * kScreenBefore;
  const std::uint16_t* a = curvatures + 2 * (kScreenBefore - 1);
  std::uint8_t* out = scratch.pairFlags;
  constexpr std::ptrdiff_t kGroupValues = 2 * kGroupFrames;
  for (std::ptrdiff_t group = 0; group < 2 * frames; group += kGroupValues) {
    // As quietGroup, over both channels: 2 * kGroupReach values in whole
    // vectors from the first term of the group's first frame.
    __m256i groupLargest = zero;
    for (std::ptrdiff_t m = group + 2 * from; m < group + 2 * from + 2 * kGroupReach; m += 16) {
      groupLargest = _mm256_max_epu16(groupLargest, loadVector(a + m));
    }
    if (terms * largestOf(groupLargest) <= quietBelow) {
      std::memset(out + group, 0, kGroupValues);
      continue;
    }
    for (std::ptrdiff_t pair = 0; pair < kGroupValues; pair += 32) {
      __m256i halves[2];
      for (int half = 0; half < 2; ++half) {
        const std::ptrdiff_t j = group + pair + 16 * half;
        __m256i score = zero;
        for (std::int32_t k = from; k <= to; ++k) {
          score = _mm256_adds_epu16(score, loadVector(a + j + 2 * k));
        }
        const __m256i busy = aboveUnsigned(score, thresholdVector);
        __m256i call = anyScore ? allOnes() : aboveUnsigned(score, scoreAbove);
        call = _mm256_and_si256(
            call, _mm256_cmpgt_epi16(_mm256_subs_epi16(loadVector(x + j - 2), loadVector(x + j)),
                                     fallAbove));
        call = _mm256_and_si256(
            call, _mm256_cmpgt_epi16(_mm256_subs_epi16(loadVector(x + j + 2 * run),
                                                       loadVector(x + j + 2 * run - 2)),
                                     riseAbove));
        for (std::int32_t k = 0; k < run; ++k) {
          call =
              _mm256_andnot_si256(_mm256_cmpgt_epi16(loadVector(x + j + 2 * k), roomAbove), call);
        }
        if (inner) {
          for (std::int32_t k = 0; k + 1 < run; ++k) {
            const __m256i step =
                _mm256_subs_epi16(loadVector(x + j + 2 * k + 2), loadVector(x + j + 2 * k));
            call = _mm256_and_si256(call, _mm256_and_si256(_mm256_cmpgt_epi16(innerBelow, step),
                                                           _mm256_cmpgt_epi16(step, innerAbove)));
          }
        }
        halves[half] =
            _mm256_or_si256(_mm256_and_si256(busy, busyFlag), _mm256_and_si256(call, callFlag));
      }
      // Packing works within each 128-bit lane; the permutation puts the 32
      // bytes back in order.
      const __m256i bytes =
          _mm256_permute4x64_epi64(_mm256_packus_epi16(halves[0], halves[1]), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + group + pair), bytes);
    }
  }

  // R, in 32 bits, over the groups where a value passed the other tests.
  if (screen.repairedTimes != 0) {
    const __m256i repairedTimes = _mm256_set1_epi32(screen.repairedTimes);
    const __m256i scoreTimes = _mm256_set1_epi32(screen.scoreTimes);
    const __m256i slack = _mm256_set1_epi32(screen.slack);
    const __m256i repairedBelow = _mm256_set1_epi32(repairedBelowOf(screen));
    const __m256i keepOthers = _mm256_set1_epi8(static_cast<char>(~kCallFlag));
    // The eight 32-bit results of each quarter back in value order.
    const __m256i quarterOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const std::int32_t* d2 = bends + 2 * (kScreenBefore - 1);
    for (std::ptrdiff_t group = 0; group < 2 * frames; group += kGroupValues) {
      if (!anyCalled(out + group, kGroupValues)) continue;
      for (std::ptrdiff_t quarter = 0; quarter < kGroupValues; quarter += 32) {
        __m256i accepted[4];
        for (int eighth = 0; eighth < 4; ++eighth) {
          const std::ptrdiff_t j = group + quarter + 8 * eighth;
          __m256i score = zero;
          for (std::int32_t k = from; k <= to; ++k) {
            score = _mm256_add_epi32(score, _mm256_abs_epi32(loadVector(d2 + j + 2 * k)));
          }
          // R from S: only d2(-1) .. d2(run) bend, and where the run is
          // longer than two the ones inside it bend by nothing.
          __m256i repaired = score;
          for (std::int32_t k = -1; k <= run; ++k) {
            const std::int32_t bend = raisedBend(k, run);
            if (bend == 0) continue;
            const __m256i term = loadVector(d2 + j + 2 * k);
            repaired = _mm256_add_epi32(
                repaired,
                _mm256_sub_epi32(_mm256_abs_epi32(_mm256_add_epi32(term, _mm256_set1_epi32(bend))),
                                 _mm256_abs_epi32(term)));
          }
          accepted[eighth] = _mm256_or_si256(
              _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_mullo_epi32(scoreTimes, score), slack),
                                 _mm256_mullo_epi32(repairedTimes, repaired)),
              _mm256_cmpgt_epi32(repairedBelow, repaired));
        }
        const __m256i mask = _mm256_permutevar8x32_epi32(
            _mm256_packs_epi16(_mm256_packs_epi32(accepted[0], accepted[1]),
                               _mm256_packs_epi32(accepted[2], accepted[3])),
            quarterOrder);
        std::uint8_t* at = out + group + quarter;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                            _mm256_and_si256(loadVector(at), _mm256_or_si256(mask, keepOthers)));
      }
    }
  }

  // Both channels' flags in one byte a frame: the byte pair of a frame as
  // one 16-bit lane, left | right << 2. Then a bit a frame, in frame order
  // as the bytes of the vector are.
  const __m256i lowByte = _mm256_set1_epi16(0x00FF);
  const __m256i busyBoth = _mm256_set1_epi8(kBusyFlag | kBusyFlag << 2);
  const __m256i callBoth = _mm256_set1_epi8(kCallFlag | kCallFlag << 2);
  for (std::ptrdiff_t i = 0; i < frames; i += 32) {
    __m256i parts[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i pairs = loadVector(out + 2 * i + 32 * half);
      parts[half] = _mm256_or_si256(_mm256_and_si256(pairs, lowByte),
                                    _mm256_slli_epi16(_mm256_srli_epi16(pairs, 8), 2));
    }
    const __m256i combined =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(parts[0], parts[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(flags.frame + i), combined);
    const auto busy = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(combined, busyBoth), zero)));
    const auto called = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(combined, callBoth), zero)));
    std::memcpy(flags.busy + i / kChunkFrames, &busy, sizeof busy);
    std::memcpy(flags.called + i / kChunkFrames, &called, sizeof called);
  }
}

// Whether the 16-bit loops compare as the 32-bit ones would: every bound
// lies inside the saturated range of what it is compared with.
bool wideScreenFits(const ScanPass& pass) {
  const PassScreen& s = pass.screen;
  const std::int32_t threshold = signedThreshold(pass);
  return threshold >= 0 && threshold < 65535 && s.scoreAbove < 65535 && s.fallAbove >= -32768 &&
         s.fallAbove < 32767 && s.riseAbove >= -32768 && s.riseAbove < 32767 &&
         s.innerStepBelow >= 0 && s.innerStepBelow <= 32767;
}

bool processorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void markChunk(BlockFlags& flags, std::uint32_t chunk) {
  const std::uint8_t* bytes = flags.frame + kChunkFrames * chunk;
  std::uint64_t eight = 0;
  for (std::uint32_t k = kChunkFrames; k-- > 0;) eight = eight << 8 | bytes[k];
  // Byte k's bit 0 as bit k.
  auto bitsOf = [](std::uint64_t ones) {
    return static_cast<std::uint8_t>((ones * 0x0102040810204080ull) >> 56);
  };
  constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
  flags.busy[chunk] = bitsOf((eight | eight >> 2) & kEveryByte);
  flags.called[chunk] = bitsOf((eight >> 1 | eight >> 3) & kEveryByte);
}

bool screenFitsWindow(const ScanPass& pass) {
  const PassScreen& s = pass.screen;
  const std::int32_t reach = static_cast<std::int32_t>(std::min<std::uint32_t>(pass.reach, 64));
  // R is taken from S by its terms that the raise bends, d2(-1) .. d2(run).
  const bool repairedScored = s.repairedTimes == 0 || (s.scoreFrom <= -1 && s.run <= s.scoreTo);
  return s.enabled && s.scoreFrom >= 1 - kScreenBefore && s.scoreFrom <= s.scoreTo && s.run >= 1 &&
         s.scoreTo + 1 <= std::min(reach, kScreenAfter) && s.run <= std::min(reach, kScreenAfter) &&
         s.innerStepBelow >= 0 && repairedScored && pass.stride >= 1 && pass.stride <= 64;
}

// Scores stay below 8 * 131070, so a threshold compares the same in 32 signed bits.
std::int32_t signedThreshold(const ScanPass& pass) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(pass.threshold, INT32_MAX));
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
Screened screenOneAs(const PassScreen& screen, std::uint32_t f, int channel) {
  const ShapeOf<From, To, Run> shape(screen);
  // The window once, x(first) .. x(last): a frame judged again after a
  // repair costs this for every frame the repair may have changed.
  const std::int32_t first = std::min(shape.from - 1, -1);
  const std::int32_t last = std::max(shape.to + 1, shape.run);
  // Only screens that fit their window come here (screenFitsWindow).
  if (first < -kScreenBefore || last > kScreenAfter) std::abort();
  std::int32_t window[kScreenBefore + kScreenAfter + 1];
  for (std::int32_t k = first; k <= last; ++k) {
    window[k + kScreenBefore] =
        readSample(f - kScreenBefore + static_cast<std::uint32_t>(k + kScreenBefore), channel);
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

Screened screenOne(const PassScreen& screen, std::uint32_t f, int channel) {
  // The shapes of the pass table unrolled, as the block screens are.
  struct Shape {
    std::int32_t from, to, run;
    Screened (*screen)(const PassScreen&, std::uint32_t, int);
  };
  static constexpr Shape kShapes[] = {
      {-2, 2, 1, screenOneAs<-2, 2, 1>}, {-2, 3, 2, screenOneAs<-2, 3, 2>},
      {-2, 4, 3, screenOneAs<-2, 4, 3>}, {-2, 5, 4, screenOneAs<-2, 5, 4>},
      {0, 1, 2, screenOneAs<0, 1, 2>},
  };
  for (const Shape& shape : kShapes) {
    if (shape.from == screen.scoreFrom && shape.to == screen.scoreTo && shape.run == screen.run) {
      return shape.screen(screen, f, channel);
    }
  }
  return screenOneAs<0, 0, 0>(screen, f, channel);
}

BlockScreen blockScreenFor(const ScanPass& pass) {
  struct Shape {
    std::int32_t from, to, run;  // run 0: any shape
    BlockScreen plain, avx2;
  };
#if BITMEND_AVX2_SCREENS
#define BITMEND_AVX2_OF(from, to, run) screenBlockAvx2<from, to, run>
  const bool avx2 = blockScreensUseAvx2 && processorHasAvx2() && wideScreenFits(pass);
#else
#define BITMEND_AVX2_OF(from, to, run) nullptr
  const bool avx2 = false;
#endif
  static constexpr Shape kShapes[] = {
      {-2, 2, 1, plainSingleDropShape, BITMEND_AVX2_OF(-2, 2, 1)},
      {-2, 3, 2, plainDoubleDropShape, BITMEND_AVX2_OF(-2, 3, 2)},
      {-2, 4, 3, plainTripleDropShape, BITMEND_AVX2_OF(-2, 4, 3)},
      {-2, 5, 4, plainQuadrupleDropShape, BITMEND_AVX2_OF(-2, 5, 4)},
      {0, 1, 2, plainPairShape, BITMEND_AVX2_OF(0, 1, 2)},
      {0, 0, 0, plainAnyShape, BITMEND_AVX2_OF(0, 0, 0)},
  };
#undef BITMEND_AVX2_OF
  const PassScreen& s = pass.screen;
  for (const Shape& shape : kShapes) {
    if (shape.run == 0 ||
        (shape.from == s.scoreFrom && shape.to == s.scoreTo && shape.run == s.run)) {
      return avx2 ? shape.avx2 : shape.plain;
    }
  }
  return plainAnyShape;
}
