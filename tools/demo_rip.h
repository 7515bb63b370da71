// The demo rip: a synthetic, music-like recording, a copy of it with
// injected drop-outs, and the list of what was injected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 20,000,000 frames make a file of 80,000,044 bytes: "Keep Watch Of Mirrors".
inline constexpr std::uint32_t kDemoFrames = 20'000'000;

// One injected run: `length` samples of `channel` from `frame` on lowered by
// 16384, or with `pairs`, two lowered pairs one good sample apart (frames
// f, f+1 and f+3, f+4).
struct DemoDamage {
  std::uint32_t frame;
  int channel;
  std::uint32_t length;
  bool pairs;
  // The frames this damage lowered.
  std::vector<std::uint32_t> frames() const;
  // "1", "2", ... "5", or "2+2" for two pairs.
  std::string shape() const;
};

// Interleaved left/right samples.
using Samples = std::vector<std::int16_t>;

Samples synthesizeRecording(std::uint32_t frames);

// Lowers runs of the recording, well apart, cycling through every shape and
// both channels, and returns what it did, in frame order.
std::vector<DemoDamage> injectDamage(Samples& samples);

bool writeWave(const std::string& path, const Samples& samples);
// Reads a canonical 44-byte-header file's samples; false if unreadable.
bool readWave(const std::string& path, Samples& samples);

bool writeDamageList(const std::string& path, const std::vector<DemoDamage>& damage);
bool readDamageList(const std::string& path, std::vector<DemoDamage>& damage);

// How a repaired copy compares with the clean recording.
struct DemoOutcome {
  // Per shape in the order of kDemoShapes: runs injected and runs restored.
  std::vector<std::uint32_t> injected, restored;
  // Samples that differ from the clean recording outside every injected run:
  // a good sample that was changed. Must be 0.
  std::uint64_t strayChanges = 0;
};
inline const std::vector<std::string> kDemoShapes = {"1", "2", "3", "4", "5", "2+2"};

DemoOutcome compareWithClean(const Samples& clean, const Samples& repaired,
                             const std::vector<DemoDamage>& damage);
