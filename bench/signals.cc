#include "bench/signals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image/cd_format.h"

namespace {

constexpr double kRate = kCdSampleRate;
constexpr double kPi = 3.14159265358979323846;

// splitmix64: small, fast, and defined here, so its output never changes.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Roughly normal with unit deviation: four uniforms summed and scaled.
  double bell() {
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += static_cast<double>(next() >> 11) * 0x1p-53;
    return (sum - 2.0) * 1.7320508075688772;
  }

 private:
  std::uint64_t state_;
};

// cos and sin by their series, so that no maths library's rounding enters.
void cosSin(double angle, double& c, double& s) {
  double term = 1;
  c = 0;
  s = 0;
  for (int k = 0; k < 30; ++k) {
    switch (k % 4) {
      case 0:
        c += term;
        break;
      case 1:
        s += term;
        break;
      case 2:
        c -= term;
        break;
      default:
        s -= term;
        break;
    }
    term *= angle / (k + 1);
  }
}

// A sine wave by rotating a unit vector a fixed angle each sample.
class Oscillator {
 public:
  Oscillator(double hz, double phase) {
    cosSin(phase, re_, im_);
    cosSin(2 * kPi * hz / kRate, stepRe_, stepIm_);
  }
  double next() {
    const double re = re_ * stepRe_ - im_ * stepIm_;
    im_ = re_ * stepIm_ + im_ * stepRe_;
    re_ = re;
    return im_;
  }

 private:
  double re_, im_, stepRe_, stepIm_;
};

std::int16_t toSample(double v) {
  const double clipped = std::clamp(v, -32768.0, 32767.0);
  return static_cast<std::int16_t>(clipped < 0 ? clipped - 0.5 : clipped + 0.5);
}

}  // namespace

// A loud, limited mix at 120 beats a minute: a bass-heavy chord with a few
// bright partials on top, a kick on every beat, a snare on every second, an
// open hi-hat on every eighth note closed after 50 ms, and a steady hiss. The
// hi-hat and the snare are what make the second differences of real mastered
// music heavy-tailed: quiet between hits, large during them.
Samples synthesizeLoudMix(std::uint32_t frames) {
  constexpr std::size_t kTones = 9;
  constexpr double kToneHz[kTones] = {55, 110, 164.8, 220, 329.6, 440, 659.3, 880, 1318.5};
  constexpr double kToneLevel[kTones] = {6760, 5460, 3900, 3380, 2600, 1950, 1300, 910, 585};
  constexpr std::size_t kBright = 4;
  constexpr double kBrightHz[kBright] = {3520, 5274, 7040, 9397};
  constexpr double kBrightLevel[kBright] = {350, 280, 210, 175};
  constexpr std::uint32_t kBeat = 22050;
  constexpr std::uint32_t kEighth = kBeat / 4;
  constexpr std::uint32_t kHatOpen = 2200;
  constexpr double kKick = 12000, kSnare = 3700, kHat = 2200, kHiss = 270;

  Samples out(2 * static_cast<std::size_t>(frames));
  for (std::size_t ch = 0; ch < 2; ++ch) {
    Random random(0x5EED0000u + ch);
    std::vector<Oscillator> tones, bright;
    // The channels are detuned a little against each other.
    const auto c = static_cast<double>(ch);
    for (std::size_t k = 0; k < kTones; ++k) {
      tones.emplace_back(kToneHz[k] * (1 + 0.002 * c), 0.3 * static_cast<double>(k) + c);
    }
    for (std::size_t k = 0; k < kBright; ++k) {
      bright.emplace_back(kBrightHz[k] * (1 + 0.003 * c), 0.7 * static_cast<double>(k) + 2 * c);
    }
    Oscillator kick(58, 0);
    double kickLevel = 0, snareLevel = 0, hatLevel = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
      const std::uint32_t inBeat = n % kBeat;
      if (inBeat == 0) {
        kick = Oscillator(58, 0);
        kickLevel = kKick;
        if ((n / kBeat) % 2 == 1) snareLevel = kSnare;
      }
      if (inBeat % kEighth == 0) hatLevel = kHat;
      double v = 0;
      for (std::size_t k = 0; k < kTones; ++k) v += kToneLevel[k] * tones[k].next();
      for (std::size_t k = 0; k < kBright; ++k) v += kBrightLevel[k] * bright[k].next();
      v += kickLevel * kick.next();
      v += snareLevel * random.bell();
      v += hatLevel * random.bell();
      v += kHiss * random.bell();
      kickLevel *= 0.99985;
      snareLevel *= 0.9993;
      hatLevel *= inBeat % kEighth < kHatOpen ? 0.9998 : 0.995;
      out[2 * static_cast<std::size_t>(n) + ch] = toSample(v);
    }
  }
  return out;
}

Samples synthesizeWhiteNoise(std::uint32_t frames) {
  Samples out(2 * static_cast<std::size_t>(frames));
  Random random(0x0015E000ull);
  for (std::int16_t& s : out)
    s = static_cast<std::int16_t>(static_cast<std::uint16_t>(random.next()));
  return out;
}

SignalStatistics measureSignal(const Samples& s) {
  const std::size_t frames = s.size() / 2;
  auto at = [&](std::size_t f, int ch) {
    return static_cast<std::int32_t>(s[2 * f + static_cast<std::size_t>(ch)]);
  };
  auto curvature = [&](std::size_t f, int ch) {
    return std::abs(at(f - 1, ch) - 2 * at(f, ch) + at(f + 1, ch));
  };
  std::vector<std::uint64_t> histogram(4 * 65536, 0);
  std::uint64_t count = 0, loud = 0, busy = 0;
  for (int ch = 0; ch < 2; ++ch) {
    for (std::size_t f = 1; f + 1 < frames; ++f) {
      ++histogram[static_cast<std::size_t>(curvature(f, ch))];
      ++count;
    }
  }
  for (std::int16_t v : s) loud += v >= 16384 || v <= -16384;
  for (std::size_t f = 3; f + 3 < frames; ++f) {
    bool above = false;
    for (int ch = 0; ch < 2; ++ch) {
      std::int32_t score = 0;
      for (std::size_t g = f - 2; g <= f + 2; ++g) score += curvature(g, ch);
      above = above || score > 12000;
    }
    busy += above;
  }
  auto quantile = [&](double q) {
    const auto want = static_cast<std::uint64_t>(q * static_cast<double>(count));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
      seen += histogram[i];
      if (seen > want) return static_cast<std::uint32_t>(i);
    }
    return static_cast<std::uint32_t>(histogram.size());
  };
  SignalStatistics stats{};
  stats.medianCurvature = quantile(0.5);
  stats.curvature999 = quantile(0.999);
  stats.loudShare =
      static_cast<double>(loud) / static_cast<double>(std::max<std::size_t>(s.size(), 1));
  stats.busyShare =
      static_cast<double>(busy) / static_cast<double>(std::max<std::size_t>(frames, 1));
  return stats;
}

std::string describe(const SignalStatistics& stats) {
  char text[256];
  std::snprintf(text, sizeof text,
                "|x(n-1) - 2x(n) + x(n+1)| median %u, 99.9th percentile %u; "
                "%.2f %% of samples at or beyond +-16384; "
                "pass 0 steps one frame at a time at %.1f %% of frames",
                stats.medianCurvature, stats.curvature999, 100.0 * stats.loudShare,
                100.0 * stats.busyShare);
  return text;
}
