// The AVX2 block screen: the same flags as the portable one
// (screen_plain.cc), from both channels at once, sixteen 16-bit samples to
// a vector, straight from the interleaved samples. Value j is channel j % 2
// of frame j / 2, and frame k later is 2k values on. |d2| saturates at
// 65535 and the score with it, and the steps saturate at -32768 and 32767:
// every bound compared with them lies inside those ranges (fitsLanes), so
// each comparison comes out as in 32 bits. R is tested in 32 bits.
//
// Each step below is one rule of the screen (block_screen.h) or one stage
// of the block: the samples, their second differences, the score and the
// edges, the room and the inner steps, R, and the flags of both channels.
#include <algorithm>
#include <cstring>

#include "scan/avx2.h"
#include "scan/screen_rules.h"

using namespace screen_rules;

#ifdef BITMEND_HAVE_AVX2_CURVATURE

namespace {

BITMEND_AVX2 inline __m256i allOnes() {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_cmpeq_epi16(zero, zero);
}
// Unsigned 16-bit v > bound: v - bound does not saturate to 0.
BITMEND_AVX2 inline __m256i aboveUnsigned(__m256i v, __m256i bound) {
  return _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_subs_epu16(v, bound), _mm256_setzero_si256()),
                          allOnes());
}

// Loading: the block's interleaved samples where the image holds whole
// vectors past them, else a copy padded with silence.
const std::int16_t* pairSamples(const std::uint8_t* samples, std::size_t available,
                                BlockScratch& scratch) {
  constexpr std::size_t kReadBytes = 2 * BlockScratch::kPairValues;
  if (available >= kReadBytes) return reinterpret_cast<const std::int16_t*>(samples);
  std::memset(scratch.pairCopy, 0, sizeof scratch.pairCopy);
  std::memcpy(scratch.pairCopy, samples, std::min(available, kReadBytes));
  return scratch.pairCopy;
}

// Second differences: |d2| of value j + 2 at j, saturated in 16 bits;
// returns the largest. The last vector may reach past the held values;
// their |d2| only makes a quiet test stricter.
BITMEND_AVX2 std::int32_t secondDifferences(const std::int16_t* x0, std::ptrdiff_t values,
                                            BlockScratch& scratch) {
  std::uint16_t* curvatures = scratch.pairCurvature;
  __m256i largest = _mm256_setzero_si256();
  for (std::ptrdiff_t j = 0; j + 4 < values; j += 16) {
    const __m256i curvature =
        curvatureOf(loadVector(x0 + j), loadVector(x0 + j + 2), loadVector(x0 + j + 4));
    storeVector(curvatures + j, curvature);
    largest = _mm256_max_epu16(largest, curvature);
  }
  return largestLane(largest);
}

// d2 in 32 bits of eight 16-bit samples and their neighbours either side.
BITMEND_AVX2 inline __m256i bendOf(__m128i before, __m128i at, __m128i after) {
  const __m256i middle = _mm256_cvtepi16_epi32(at);
  return _mm256_sub_epi32(
      _mm256_add_epi32(_mm256_cvtepi16_epi32(before), _mm256_cvtepi16_epi32(after)),
      _mm256_add_epi32(middle, middle));
}

// d2 in 32 bits of value m + 2 at m, for m from `from` on, `count` of them
// as far as the held values go: R needs them, and only in the groups where
// a value passed every other test.
BITMEND_AVX2 void groupBends(const std::int16_t* x0, std::ptrdiff_t from, std::ptrdiff_t count,
                             std::ptrdiff_t values, BlockScratch& scratch) {
  std::int32_t* bends = scratch.pairBend;
  for (std::ptrdiff_t m = from; m < from + count && m + 4 < values; m += 16) {
    const __m256i before = loadVector(x0 + m);
    const __m256i at = loadVector(x0 + m + 2);
    const __m256i after = loadVector(x0 + m + 4);
    storeVector(bends + m, bendOf(_mm256_castsi256_si128(before), _mm256_castsi256_si128(at),
                                  _mm256_castsi256_si128(after)));
    storeVector(bends + m + 8,
                bendOf(_mm256_extracti128_si256(before, 1), _mm256_extracti128_si256(at, 1),
                       _mm256_extracti128_si256(after, 1)));
  }
}

// Both at once, for dense recordings where R is needed almost everywhere:
// d2 of value j + 2 at j in 32 bits and |d2| saturated in 16; returns the
// largest |d2|.
BITMEND_AVX2 std::int32_t secondDifferencesAndBends(const std::int16_t* x0, std::ptrdiff_t values,
                                                    BlockScratch& scratch) {
  std::int32_t* bends = scratch.pairBend;
  std::uint16_t* curvatures = scratch.pairCurvature;
  __m256i largest = _mm256_setzero_si256();
  for (std::ptrdiff_t j = 0; j + 4 < values; j += 16) {
    const __m256i before = loadVector(x0 + j);
    const __m256i at = loadVector(x0 + j + 2);
    const __m256i after = loadVector(x0 + j + 4);
    const __m256i low = bendOf(_mm256_castsi256_si128(before), _mm256_castsi256_si128(at),
                               _mm256_castsi256_si128(after));
    const __m256i high =
        bendOf(_mm256_extracti128_si256(before, 1), _mm256_extracti128_si256(at, 1),
               _mm256_extracti128_si256(after, 1));
    storeVector(bends + j, low);
    storeVector(bends + j + 8, high);
    const __m256i curvature = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_abs_epi32(low), _mm256_abs_epi32(high)), 0xD8);
    storeVector(curvatures + j, curvature);
    largest = _mm256_max_epu16(largest, curvature);
  }
  return largestLane(largest);
}

// A block where no score can reach quietBelow: every flag 0.
void clearFlags(std::ptrdiff_t frames, BlockFlags& flags) {
  const auto chunks = static_cast<std::size_t>((frames + kChunkFrames - 1) / kChunkFrames);
  std::memset(flags.frame, 0, static_cast<std::size_t>(frames));
  std::memset(flags.busy, 0, chunks);
  std::memset(flags.called, 0, chunks);
}

// The screen's bounds, one to a 16-bit lane. A screen without an inner
// step bound compares every step with (-1, 1) and ignores the result.
struct LaneBounds {
  BITMEND_AVX2 LaneBounds(const PassScreen& screen, std::int32_t passThreshold)
      : anyScore(screen.scoreAbove < 0),
        inner(screen.innerStepBelow != 0),
        threshold(lanes(passThreshold)),
        scoreAbove(lanes(std::max(screen.scoreAbove, 0))),
        fallAbove(lanes(screen.fallAbove)),
        riseAbove(lanes(screen.riseAbove)),
        roomAbove(lanes(kRoom - 1)),
        innerBelow(lanes(inner ? screen.innerStepBelow : 1)),
        innerAbove(lanes(inner ? -screen.innerStepBelow : -1)) {}
  BITMEND_AVX2 static __m256i lanes(std::int32_t bound) {
    return _mm256_set1_epi16(static_cast<std::int16_t>(bound));
  }
  bool anyScore, inner;
  __m256i threshold, scoreAbove, fallAbove, riseAbove, roomAbove, innerBelow, innerAbove;
};

// The score: |d2(from)| + ... + |d2(to)| of sixteen values, saturated.
template <int From, int To, int Run>
BITMEND_AVX2 inline __m256i scoreOf(const ShapeOf<From, To, Run>& shape, const std::uint16_t* a,
                                    std::ptrdiff_t j) {
  __m256i score = _mm256_setzero_si256();
  for (std::int32_t k = shape.from; k <= shape.to; ++k) {
    score = _mm256_adds_epu16(score, loadVector(a + j + 2 * k));
  }
  return score;
}

// The edges: x(-1) - x(0) > fallAbove and x(run) - x(run-1) > riseAbove.
BITMEND_AVX2 inline __m256i edgesHold(const LaneBounds& bounds, const std::int16_t* x,
                                      std::ptrdiff_t j, std::int32_t run) {
  const __m256i fall = _mm256_subs_epi16(loadVector(x + j - 2), loadVector(x + j));
  const __m256i rise =
      _mm256_subs_epi16(loadVector(x + j + 2 * run), loadVector(x + j + 2 * run - 2));
  return _mm256_and_si256(_mm256_cmpgt_epi16(fall, bounds.fallAbove),
                          _mm256_cmpgt_epi16(rise, bounds.riseAbove));
}

// The room: x(0) .. x(run-1) below 16384; and every step inside the run
// less than innerStepBelow in magnitude, where the screen bounds it.
BITMEND_AVX2 inline __m256i runHolds(const LaneBounds& bounds, const std::int16_t* x,
                                     std::ptrdiff_t j, std::int32_t run, __m256i call) {
  for (std::int32_t k = 0; k < run; ++k) {
    call =
        _mm256_andnot_si256(_mm256_cmpgt_epi16(loadVector(x + j + 2 * k), bounds.roomAbove), call);
  }
  if (!bounds.inner) return call;
  for (std::int32_t k = 0; k + 1 < run; ++k) {
    const __m256i step =
        _mm256_subs_epi16(loadVector(x + j + 2 * k + 2), loadVector(x + j + 2 * k));
    call = _mm256_and_si256(call, _mm256_and_si256(_mm256_cmpgt_epi16(bounds.innerBelow, step),
                                                   _mm256_cmpgt_epi16(step, bounds.innerAbove)));
  }
  return call;
}

// kBusyFlag and kCallFlag of sixteen values, one to a 16-bit lane, from
// every rule but R.
template <int From, int To, int Run>
BITMEND_AVX2 inline __m256i flagsOf16(const ShapeOf<From, To, Run>& shape, const LaneBounds& bounds,
                                      const std::int16_t* x, const std::uint16_t* a,
                                      std::ptrdiff_t j) {
  const __m256i score = scoreOf(shape, a, j);
  const __m256i busy = aboveUnsigned(score, bounds.threshold);
  __m256i call = bounds.anyScore ? allOnes() : aboveUnsigned(score, bounds.scoreAbove);
  call = _mm256_and_si256(call, edgesHold(bounds, x, j, shape.run));
  call = runHolds(bounds, x, j, shape.run, call);
  return _mm256_or_si256(_mm256_and_si256(busy, _mm256_set1_epi16(kBusyFlag)),
                         _mm256_and_si256(call, _mm256_set1_epi16(kCallFlag)));
}

constexpr std::ptrdiff_t kGroupValues = 2 * kGroupFrames;

// The flags of every value of the block from everything but R, a byte a
// value in scratch.pairFlags; groups whose largest |d2| (over 2 *
// kGroupReach values in whole vectors from the group's first term) keeps
// every score at or below quietBelow are cleared without scoring.
template <int From, int To, int Run>
BITMEND_AVX2 void screenGroups(const PassScreen& screen, std::int32_t threshold,
                               std::int32_t quietBelow, const std::int16_t* x0,
                               std::ptrdiff_t frames, BlockScratch& scratch) {
  const ShapeOf<From, To, Run> shape(screen);
  const LaneBounds bounds(screen, threshold);
  const std::int32_t terms = shape.to - shape.from + 1;
  // Of judged value j: x(k) is x[j + 2k], |d2(k)| is a[j + 2k].
  const std::int16_t* x = x0 + 2 * kScreenBefore;
  const std::uint16_t* a = scratch.pairCurvature + 2 * (kScreenBefore - 1);
  std::uint8_t* out = scratch.pairFlags;
  // terms * largest <= quietBelow lane by lane, without gathering the
  // largest: every |d2| at most quietBelow / terms (none where quietBelow
  // is negative). quietBelow is at most the threshold, below 65535.
  const bool mayBeQuiet = quietBelow >= 0;
  const __m256i quietLimit =
      _mm256_set1_epi16(static_cast<std::int16_t>(mayBeQuiet ? quietBelow / terms : 0));
  for (std::ptrdiff_t group = 0; group < 2 * frames; group += kGroupValues) {
    __m256i groupLargest = _mm256_setzero_si256();
    const std::ptrdiff_t termsFrom = group + 2 * shape.from;
    for (std::ptrdiff_t m = termsFrom; m < termsFrom + 2 * kGroupReach; m += 16) {
      groupLargest = _mm256_max_epu16(groupLargest, loadVector(a + m));
    }
    const __m256i over = _mm256_subs_epu16(groupLargest, quietLimit);
    if (mayBeQuiet && _mm256_testz_si256(over, over) != 0) {
      std::memset(out + group, 0, kGroupValues);
      continue;
    }
    for (std::ptrdiff_t pair = 0; pair < kGroupValues; pair += 32) {
      const std::ptrdiff_t j = group + pair;
      // Packing works within each 128-bit lane; the permutation puts the
      // 32 bytes back in order.
      storeVector(out + j, _mm256_permute4x64_epi64(
                               _mm256_packus_epi16(flagsOf16(shape, bounds, x, a, j),
                                                   flagsOf16(shape, bounds, x, a, j + 16)),
                               0xD8));
    }
  }
}

// R, in 32 bits, of eight values: whether repairedTimes * R < scoreTimes *
// S + slack or R < repairedBelow. R is taken from S: only d2(-1) .. d2(run)
// bend, and where the run is longer than two the ones inside it bend by
// nothing.
struct RepairedBounds {
  BITMEND_AVX2 explicit RepairedBounds(const PassScreen& screen)
      : repairedTimes(_mm256_set1_epi32(screen.repairedTimes)),
        scoreTimes(_mm256_set1_epi32(screen.scoreTimes)),
        slack(_mm256_set1_epi32(screen.slack)),
        repairedBelow(_mm256_set1_epi32(repairedBelowOf(screen))) {}
  __m256i repairedTimes, scoreTimes, slack, repairedBelow;
};

template <int From, int To, int Run>
BITMEND_AVX2 inline __m256i repairedAccepted(const ShapeOf<From, To, Run>& shape,
                                             const RepairedBounds& bounds, const std::int32_t* d2,
                                             std::ptrdiff_t j) {
  __m256i score = _mm256_setzero_si256();
  for (std::int32_t k = shape.from; k <= shape.to; ++k) {
    score = _mm256_add_epi32(score, _mm256_abs_epi32(loadVector(d2 + j + 2 * k)));
  }
  __m256i repaired = score;
  for (std::int32_t k = -1; k <= shape.run; ++k) {
    const std::int32_t bend = raisedBend(k, shape.run);
    if (bend == 0) continue;
    const __m256i term = loadVector(d2 + j + 2 * k);
    repaired = _mm256_add_epi32(
        repaired,
        _mm256_sub_epi32(_mm256_abs_epi32(_mm256_add_epi32(term, _mm256_set1_epi32(bend))),
                         _mm256_abs_epi32(term)));
  }
  return _mm256_or_si256(
      _mm256_cmpgt_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(bounds.scoreTimes, score), bounds.slack),
          _mm256_mullo_epi32(bounds.repairedTimes, repaired)),
      _mm256_cmpgt_epi32(bounds.repairedBelow, repaired));
}

// Clears the call flags where R fails, over the groups where a value
// passed the other tests: few, except in the densest recordings.
template <int From, int To, int Run>
BITMEND_AVX2 void testRepaired(const PassScreen& screen, const std::int16_t* x0,
                               std::ptrdiff_t frames, std::ptrdiff_t values,
                               BlockScratch& scratch) {
  if (screen.repairedTimes == 0) return;
  const ShapeOf<From, To, Run> shape(screen);
  const RepairedBounds bounds(screen);
  const __m256i keepOthers = _mm256_set1_epi8(static_cast<char>(~kCallFlag));
  // The eight 32-bit results of each quarter back in value order.
  const __m256i quarterOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const std::int32_t* d2 = scratch.pairBend + 2 * (kScreenBefore - 1);
  std::uint8_t* out = scratch.pairFlags;
  std::ptrdiff_t bendsUntil = 0, groupsTested = 0;
  for (std::ptrdiff_t group = 0; group < 2 * frames; group += kGroupValues) {
    if (!anyCalled(out + group, kGroupValues)) continue;
    // The group's values j read d2[j + 2k] for k from -2 (scoreFrom is at
    // least -2) to 5 (scoreTo + 1 and run at most kScreenAfter), eight
    // lanes at a time: bends from the group's first to 80 past it, those
    // not made for the group before.
    ++groupsTested;
    if (!scratch.denseBends) {
      const std::ptrdiff_t bendsFrom = std::max(group, bendsUntil);
      bendsUntil = group + kGroupValues + 16;
      groupBends(x0, bendsFrom, bendsUntil - bendsFrom, values, scratch);
    }
    for (std::ptrdiff_t j = group; j < group + kGroupValues; j += 32) {
      const __m256i mask = _mm256_permutevar8x32_epi32(
          _mm256_packs_epi16(_mm256_packs_epi32(repairedAccepted(shape, bounds, d2, j),
                                                repairedAccepted(shape, bounds, d2, j + 8)),
                             _mm256_packs_epi32(repairedAccepted(shape, bounds, d2, j + 16),
                                                repairedAccepted(shape, bounds, d2, j + 24))),
          quarterOrder);
      storeVector(out + j,
                  _mm256_and_si256(loadVector(out + j), _mm256_or_si256(mask, keepOthers)));
    }
  }
  const std::ptrdiff_t groups = (2 * frames + kGroupValues - 1) / kGroupValues;
  scratch.denseBends = 2 * groupsTested > groups;
}

// The flags of both channels in one byte a frame: the byte pair of a frame
// as one 16-bit lane, left | right << 2. Then a bit a frame, in frame
// order as the bytes of the vector are.
BITMEND_AVX2 void combineChannels(const BlockScratch& scratch, std::ptrdiff_t frames,
                                  BlockFlags& flags) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lowByte = _mm256_set1_epi16(0x00FF);
  const __m256i busyBoth = _mm256_set1_epi8(kBusyFlag | kBusyFlag << 2);
  const __m256i callBoth = _mm256_set1_epi8(kCallFlag | kCallFlag << 2);
  for (std::ptrdiff_t i = 0; i < frames; i += 32) {
    __m256i parts[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i pairs = loadVector(scratch.pairFlags + 2 * i + 32 * half);
      parts[half] = _mm256_or_si256(_mm256_and_si256(pairs, lowByte),
                                    _mm256_slli_epi16(_mm256_srli_epi16(pairs, 8), 2));
    }
    const __m256i combined =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(parts[0], parts[1]), 0xD8);
    storeVector(flags.frame + i, combined);
    const auto busy = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(combined, busyBoth), zero)));
    const auto called = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(combined, callBoth), zero)));
    std::memcpy(flags.busy + i / kChunkFrames, &busy, sizeof busy);
    std::memcpy(flags.called + i / kChunkFrames, &called, sizeof called);
  }
}

template <int From, int To, int Run>
BITMEND_AVX2 void screenBlockAvx2(const PassScreen& screen, std::int32_t threshold,
                                  std::int32_t quietBelow, const std::uint8_t* samples,
                                  std::size_t available, std::ptrdiff_t frames, std::ptrdiff_t held,
                                  BlockScratch& scratch, BlockFlags& flags) {
  const ShapeOf<From, To, Run> shape(screen);
  const std::int16_t* x0 = pairSamples(samples, available, scratch);
  // R needs d2 in 32 bits (testRepaired); where the block before needed it
  // in most groups it is made with |d2| in the same sweep.
  const bool bendsUpFront = scratch.denseBends && screen.repairedTimes != 0;
  const std::int32_t largest = bendsUpFront ? secondDifferencesAndBends(x0, 2 * held, scratch)
                                            : secondDifferences(x0, 2 * held, scratch);
  if ((shape.to - shape.from + 1) * largest <= quietBelow) {
    clearFlags(frames, flags);
    return;
  }
  screenGroups<From, To, Run>(screen, threshold, quietBelow, x0, frames, scratch);
  testRepaired<From, To, Run>(screen, x0, frames, 2 * held, scratch);
  combineChannels(scratch, frames, flags);
}

// Whether the 16-bit lanes compare as 32 bits would: every bound lies
// inside the saturated range of what it is compared with.
bool fitsLanes(const ScanPass& pass) {
  const PassScreen& s = pass.screen;
  const std::int32_t threshold = signedThreshold(pass);
  return threshold >= 0 && threshold < 65535 && s.scoreAbove < 65535 && s.fallAbove >= -32768 &&
         s.fallAbove < 32767 && s.riseAbove >= -32768 && s.riseAbove < 32767 &&
         s.innerStepBelow >= 0 && s.innerStepBelow <= 32767;
}

}  // namespace

BlockScreen screen_rules::avx2BlockScreen(const ScanPass& pass) {
  if (!fitsLanes(pass)) return nullptr;
#define BITMEND_AVX2_SHAPE(name, from, to, run) \
  if (isShape(pass.screen, from, to, run)) return screenBlockAvx2<from, to, run>;
  BITMEND_SCREEN_SHAPES(BITMEND_AVX2_SHAPE)
#undef BITMEND_AVX2_SHAPE
  return screenBlockAvx2<0, 0, 0>;
}

#else

// Built for a processor family without AVX2: the portable screen only.
BlockScreen screen_rules::avx2BlockScreen(const ScanPass&) {
  return nullptr;
}

#endif
