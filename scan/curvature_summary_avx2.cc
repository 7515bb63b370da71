// The AVX2 sweep of the curvature summary: the same group maxima as the
// plain sweep (curvature_summary.cc), eight frames of both channels to a
// vector, four vectors a group.
#include "scan/avx2.h"
#include "scan/curvature_summary.h"

#ifdef BITMEND_HAVE_AVX2_CURVATURE

namespace {

// Value j is channel j % 2 of frame j / 2; frame t's neighbours are two
// values either side. Whole groups whose last frame has one after it.
BITMEND_AVX2 std::uint32_t sweepAvx2(const std::uint8_t* samples, std::uint32_t frames,
                                     std::uint32_t firstGroup, std::uint16_t* largest) {
  const auto* x = reinterpret_cast<const std::int16_t*>(samples);
  std::uint32_t g = firstGroup;
  for (; (g + 1) * kSummaryGroupFrames + 1 <= frames; ++g) {
    const std::int16_t* v = x + 2 * std::size_t{g} * kSummaryGroupFrames;
    __m256i group = _mm256_setzero_si256();
    for (int part = 0; part < 4; ++part, v += 16) {
      group =
          _mm256_max_epu16(group, curvatureOf(loadVector(v - 2), loadVector(v), loadVector(v + 2)));
    }
    largest[g] = largestLane(group);
  }
  return g;
}

}  // namespace

SummarySweep avx2SummarySweep() {
  return sweepAvx2;
}

#else

SummarySweep avx2SummarySweep() {
  return nullptr;
}

#endif
