// What the AVX2 block screen (screen_avx2.cc) and the AVX2 sweep of the
// curvature summary (curvature_summary_avx2.cc) share: loading and storing
// a vector, the largest of its sixteen lanes, and |d2| of sixteen
// interleaved 16-bit samples in 16-bit lanes, saturated at 65535. Only for
// files that are built for x86-64 with GCC or Clang, and only called where
// the processor has AVX2 (avx2InUse() in cpu.h).
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstdint>

#define BITMEND_AVX2 __attribute__((target("avx2")))

BITMEND_AVX2 inline __m256i loadVector(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
BITMEND_AVX2 inline void storeVector(void* p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// The largest of sixteen unsigned 16-bit lanes: minpos finds the smallest
// of their complements.
BITMEND_AVX2 inline std::uint16_t largestLane(__m256i v) {
  const __m128i both = _mm_max_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i ones = _mm_set1_epi16(-1);
  return static_cast<std::uint16_t>(
      0xFFFF - _mm_extract_epi16(_mm_minpos_epu16(_mm_xor_si128(both, ones)), 0));
}

// With the samples biased to unsigned (u = x + 32768, which d2 does not
// see) and A = (u(-1) + u(1) + 1) / 2, their rounded-up mean,
// d2 = 2 (A - u(0)) - odd, odd being 1 where u(-1) + u(1) is odd. A - u(0)
// is taken apart into its rise and its fall, each exact in unsigned 16
// bits, and every addition after that saturates.
BITMEND_AVX2 inline __m256i curvatureOf(__m256i before, __m256i at, __m256i after) {
  const __m256i bias = _mm256_set1_epi16(INT16_MIN);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i left = _mm256_xor_si256(before, bias);
  const __m256i middle = _mm256_xor_si256(at, bias);
  const __m256i right = _mm256_xor_si256(after, bias);
  const __m256i mean = _mm256_avg_epu16(left, right);
  const __m256i odd = _mm256_and_si256(_mm256_xor_si256(left, right), _mm256_set1_epi16(1));
  const __m256i rise = _mm256_subs_epu16(mean, middle);
  const __m256i fall = _mm256_subs_epu16(middle, mean);
  // 2 rise - odd where rise > 0 (rise - odd cannot go below 0 there), else 0.
  const __m256i up = _mm256_adds_epu16(rise, _mm256_subs_epu16(rise, odd));
  // 2 fall + odd where rise is 0, else 0 (fall is 0 too there).
  const __m256i level = _mm256_cmpeq_epi16(rise, zero);
  const __m256i down =
      _mm256_adds_epu16(_mm256_adds_epu16(fall, fall), _mm256_and_si256(odd, level));
  return _mm256_adds_epu16(up, down);
}

#define BITMEND_HAVE_AVX2_CURVATURE 1
#endif
