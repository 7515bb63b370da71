/*
 * Synthesizes a stereo recording, lowers short runs of its samples at spaced sites, and later
 * judges how well a repaired copy matches the clean one. injectDamage works in place, so the clean
 * samples must be saved or copied before it is called. What it did travels as a list of
 * DemoDamage, written to text and read back, from which compareWithClean works out which samples
 * were hit. Both sides rely on DemoDamage::frames() for the exact frames and on shape() for the
 * name that is matched against kDemoShapes.
 */
#include "tools/demo_rip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>

#include "image/audio_image.h"
#include "image/cd_format.h"

namespace {

constexpr std::int32_t kDrop = 16384;
// The search covers the first half of this spacing, so the starts of neighbouring runs stay more
// than 10,000 frames apart.
constexpr std::uint32_t kSiteSpacing = 20'000;

// There is no bounds check: callers must keep the frame inside the recording. The result is
// widened to 32 bits so that differences and the drop can be computed without wrapping.
std::int32_t at(const Samples& s, std::uint32_t frame, int channel) {
  return s[2 * static_cast<std::size_t>(frame) + static_cast<std::size_t>(channel)];
}

// Runs of five and two pairs one good sample apart are only told from music
// where the waveform around them has a particular local shape, as the disc's
// own defects of those kinds do. They are placed where the clean recording
// has it; t(k) is the clean sample of frame f+k.
bool fitsRunOfFive(const Samples& s, std::uint32_t f, int ch) {
  // A k of -1 wraps to the largest unsigned value, and the addition wraps back to f - 1, so f must
  // be at least 1.
  auto t = [&](int k) { return at(s, f + static_cast<std::uint32_t>(k), ch); };
  // For example, clean samples -1600, -1700, -1925, -2250, -2500, -2600, -2700 for t(-1) to t(5)
  // pass: the steps into t(1) and t(2) are -225 and -325, inside their narrow bands, and the
  // levels are low enough.
  return t(0) - t(-1) < 84 && t(1) - t(0) >= -249 && t(1) - t(0) <= -201 && t(2) - t(1) >= -349 &&
         t(2) - t(1) <= -301 && t(5) - t(4) > -184 && t(0) < -1316 && t(1) < -1516 &&
         t(2) < -1816 && t(3) < -1816 && t(4) < -1816;
}

bool fitsTwoPairs(const Samples& s, std::uint32_t f, int ch) {
  auto t = [&](int k) { return at(s, f + static_cast<std::uint32_t>(k), ch); };
  // t(2) is the good sample between the pairs; it is bound by its steps to t(1) and t(3) but has
  // no level limit of its own.
  return t(-1) - t(0) > 116 && t(1) - t(0) >= -149 && t(1) - t(0) <= -101 && t(2) - t(1) > -384 &&
         t(2) - t(3) > 16 && t(5) - t(4) > -284 && t(0) < -2516 && t(1) < -2616 && t(3) < -3016 &&
         t(4) < -3116;
}

bool canLower(const Samples& s, const DemoDamage& d) {
  for (std::uint32_t frame : d.frames()) {
    // A sample of -16384 can still be lowered, to exactly -32768; -16385 would wrap to a positive
    // value, so the place is refused.
    if (at(s, frame, d.channel) - kDrop < -32768) return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint32_t> DemoDamage::frames() const {
  // Frame + 2 is left out because it stays good. `length` is not consulted for pairs.
  if (pairs) return {frame, frame + 1, frame + 3, frame + 4};
  std::vector<std::uint32_t> out;
  for (std::uint32_t k = 0; k < length; ++k) out.push_back(frame + k);
  return out;
}

std::string DemoDamage::shape() const {
  return pairs ? "2+2" : std::to_string(length);
}

// Phases and drifts are fixed and nothing is random, so the same frame count gives the same
// recording on a given build.
Samples synthesizeRecording(std::uint32_t frames) {
  // A few slowly drifting partials per channel under a slow swell: smooth
  // like music, with some treble texture, loud enough for the slopes that
  // the longer shapes need, never so loud that a lowered sample wraps around.
  struct Partial {
    double hz, amplitude, driftHz, phase;
  };
  constexpr int kPartials = 6;
  const Partial partials[2][kPartials] = {
      {{196.0, 5200, 0.05, 0.0},
       {293.7, 2600, 0.11, 1.0},
       {587.3, 700, 0.07, 2.0},
       {1174.7, 120, 0.13, 0.5},
       {3135.9, 170, 0.17, 0.3},
       {4698.6, 150, 0.23, 1.1}},
      {{220.0, 5000, 0.06, 0.7},
       {329.6, 2800, 0.09, 1.9},
       {659.3, 650, 0.08, 2.4},
       {1318.5, 110, 0.12, 0.2},
       {3520.0, 160, 0.19, 2.2},
       {5274.0, 140, 0.21, 0.4}},
  };
  Samples out(2 * static_cast<std::size_t>(frames));
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  for (int ch = 0; ch < 2; ++ch) {
    double phase[kPartials];
    for (int p = 0; p < kPartials; ++p) phase[p] = partials[ch][p].phase;
    for (std::uint32_t n = 0; n < frames; ++n) {
      const double t = n / double{kCdSampleRate};
      // The swell moves between 0.5 and 1.0, so it can only reduce the sum of the partials.
      const double swell = 0.75 + 0.25 * std::sin(kTwoPi * 0.031 * t + ch);
      double v = 0;
      for (int p = 0; p < kPartials; ++p) {
        const Partial& part = partials[ch][p];
        const double hz = part.hz * (1.0 + 0.004 * std::sin(kTwoPi * part.driftHz * t));
        // The phase is accumulated because the frequency drifts; adding each frame's small advance
        // keeps the wave continuous as the pitch changes.
        phase[p] += kTwoPi * hz / kCdSampleRate;
        v += part.amplitude * std::sin(phase[p]);
      }
      // The left amplitudes add up to 8940 and the right to 8860, so the rounded value fits 16
      // bits, and even -8940 lowered by 16384 is -25324, still in range.
      out[2 * static_cast<std::size_t>(n) + static_cast<std::size_t>(ch)] =
          static_cast<std::int16_t>(std::lround(swell * v));
    }
  }
  return out;
}

std::vector<DemoDamage> injectDamage(Samples& samples) {
  const auto frames = static_cast<std::uint32_t>(samples.size() / 2);
  std::vector<DemoDamage> damage;
  std::uint32_t site = 0;
  // Stopping a full spacing before the end leaves room for the search and for the samples read
  // after a run. 20,000,000 frames give 998 sites, and 40,000 or fewer give none.
  for (std::uint32_t target = kSiteSpacing; target + kSiteSpacing < frames;
       target += kSiteSpacing, ++site) {
    // Six sites in a row share a channel, so each shape meets both channels within twelve sites.
    const int channel = static_cast<int>((site / 6) % 2);
    DemoDamage d{target, channel, 1, false};
    switch (site % 6) {
      case 0:
        d.length = 1;
        break;
      case 1:
        d.length = 2;
        break;
      case 2:
        d.length = 3;
        break;
      case 3:
        d.length = 4;
        break;
      case 4:
        d.length = 5;
        break;
      case 5:
        d.length = 4;
        d.pairs = true;
        break;
    }
    // Search forward, within the site, for a place the shape can sit.
    bool placed = false;
    // Earlier sites are already lowered by now, but they lie too far back for these checks to
    // read, so the shape is judged on clean samples.
    for (std::uint32_t f = target; f < target + kSiteSpacing / 2 && !placed; ++f) {
      d.frame = f;
      if (d.length == 5 && !fitsRunOfFive(samples, f, channel)) continue;
      if (d.pairs && !fitsTwoPairs(samples, f, channel)) continue;
      placed = canLower(samples, d);
    }
    // A site without a fitting place is skipped and left out of the list, while `site` still
    // advances, so the shapes of later sites do not shift.
    if (!placed) continue;
    for (std::uint32_t frame : d.frames()) {
      std::int16_t& s =
          samples[2 * static_cast<std::size_t>(frame) + static_cast<std::size_t>(channel)];
      s = static_cast<std::int16_t>(s - kDrop);
    }
    damage.push_back(d);
  }
  return damage;
}

bool writeWave(const std::string& path, const Samples& samples) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> bytes(kCanonicalHeaderBytes + static_cast<std::size_t>(dataBytes));
  writeCanonicalHeader(bytes.data(), dataBytes);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    writeLe16(bytes.data() + kCanonicalHeaderBytes + 2 * i, static_cast<std::uint16_t>(samples[i]));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a write that fails at that point still turns the result
  // false.
  out.close();
  return static_cast<bool>(out);
}

bool readWave(const std::string& path, Samples& samples) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44) return false;
  // The samples are taken from byte 44 to the end of the file; an odd last byte is dropped.
  samples.resize((bytes.size() - 44) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto lo = static_cast<std::uint8_t>(bytes[44 + 2 * i]);
    const auto hi = static_cast<std::uint8_t>(bytes[45 + 2 * i]);
    // Low byte first: 0x00 then 0xC0 makes 0xC000, which is -16384 as a signed sample.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return true;
}

bool writeDamageList(const std::string& path, const std::vector<DemoDamage>& damage) {
  std::ofstream out(path, std::ios::trunc);
  out << "# frame channel shape\n";
  for (const DemoDamage& d : damage) out << d.frame << ' ' << d.channel << ' ' << d.shape() << '\n';
  out.close();
  return static_cast<bool>(out);
}

bool readDamageList(const std::string& path, std::vector<DemoDamage>& damage) {
  std::ifstream in(path);
  if (!in) return false;
  damage.clear();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    DemoDamage d{};
    std::string shape;
    if (!(fields >> d.frame >> d.channel >> shape)) return false;
    // Pairs must be recognised before the number is parsed, since stoul would stop at the plus
    // sign and read "2+2" as 2.
    d.pairs = shape == "2+2";
    d.length = d.pairs ? 4 : static_cast<std::uint32_t>(std::stoul(shape));
    damage.push_back(d);
  }
  return true;
}

DemoOutcome compareWithClean(const Samples& clean, const Samples& repaired,
                             const std::vector<DemoDamage>& damage) {
  DemoOutcome outcome;
  outcome.injected.assign(kDemoShapes.size(), 0);
  outcome.restored.assign(kDemoShapes.size(), 0);
  std::set<std::size_t> damaged;
  for (const DemoDamage& d : damage) {
    const auto shape = static_cast<std::size_t>(
        std::find(kDemoShapes.begin(), kDemoShapes.end(), d.shape()) - kDemoShapes.begin());
    // A run counts as restored when every one of its samples equals the clean one; a single miss
    // loses the whole run.
    bool restored = true;
    for (std::uint32_t frame : d.frames()) {
      const std::size_t i =
          2 * static_cast<std::size_t>(frame) + static_cast<std::size_t>(d.channel);
      damaged.insert(i);
      restored = restored && i < repaired.size() && repaired[i] == clean[i];
    }
    // A shape missing from kDemoShapes is not counted, but its samples are already in `damaged`
    // and so are not taken for stray changes.
    if (shape < kDemoShapes.size()) {
      ++outcome.injected[shape];
      if (restored) ++outcome.restored[shape];
    }
  }
  const std::size_t n = std::min(clean.size(), repaired.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (repaired[i] != clean[i] && damaged.count(i) == 0) ++outcome.strayChanges;
  }
  // Samples present in just one recording count as stray: a copy one frame short adds 2.
  outcome.strayChanges += std::max(clean.size(), repaired.size()) - n;
  return outcome;
}
