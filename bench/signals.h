// Deterministic test signals for the benchmarks: the same samples, bit for
// bit, on every run and every machine. They use only integer and basic
// floating-point arithmetic and their own random generator, so no maths
// library's rounding and no library distribution enters.
#pragma once

#include <cstdint>
#include <string>

#include "tools/demo_rip.h"

// A loud, limited, music-like mix: see signals.cc for what is in it.
Samples synthesizeLoudMix(std::uint32_t frames);

// Independent uniform 16-bit samples over the whole range.
Samples synthesizeWhiteNoise(std::uint32_t frames);

// What the scan meets in a recording, for the generator to print: the
// median and 99.9th percentile of |x(n-1) - 2x(n) + x(n+1)|, the share of
// samples at or beyond +-16384, and the share of frames where pass 0 (the
// sum of five second differences against 12000) steps one frame at a time.
struct SignalStatistics {
  std::uint32_t medianCurvature;
  std::uint32_t curvature999;
  double loudShare;
  double busyShare;
};
SignalStatistics measureSignal(const Samples& samples);
std::string describe(const SignalStatistics& stats);
