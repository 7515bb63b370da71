// A full run of the built program on the worst input for the scan: loud
// white noise, where nearly every frame of every pass is active (visited one
// by one) and many windows pass the detectors' edge tests, so that the
// detectors' deeper branches and the repair path run millions of times.
// Only worth its minutes where AddressSanitizer and the checked sample
// access watch every byte the scan touches: in the sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace {

constexpr std::uint64_t kLanternsSize = 92'000'044;
constexpr std::uint32_t kFrames = 23'000'000;

std::uint64_t positionOf(std::uint32_t frame, int channel) {
  return 44 + 4 * static_cast<std::uint64_t>(frame) + 2 * static_cast<std::uint64_t>(channel);
}

std::uint16_t sampleAt(const std::string& bytes, std::uint64_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

void setSampleAt(std::string& bytes, std::uint64_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Noise over the whole 16-bit range from a fixed xorshift sequence, with a
// run of one to five samples lowered by 16384 every 997 frames (where the
// lowered values do not wrap).
std::string noiseRip() {
  const std::vector<std::uint8_t> header = canonicalHeader(kFrames);
  std::string bytes(header.begin(), header.end());
  bytes.resize(kLanternsSize);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::uint64_t at = 44; at + 4 <= kLanternsSize; at += 4) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    setSampleAt(bytes, at, static_cast<std::uint16_t>(state));
    setSampleAt(bytes, at + 2, static_cast<std::uint16_t>(state >> 16));
  }
  for (std::uint32_t frame = 500, site = 0; frame + 10 < kFrames; frame += 997, ++site) {
    const int channel = static_cast<int>(site % 2);
    for (std::uint32_t k = 0; k <= site % 5; ++k) {
      const std::uint64_t at = positionOf(frame + k, channel);
      const auto value = static_cast<std::int16_t>(sampleAt(bytes, at));
      if (value >= -16384) setSampleAt(bytes, at, static_cast<std::uint16_t>(value - 16384));
    }
  }
  return bytes;
}

}  // namespace

TEST(Soak, DenseNoiseRipUnderSanitizers) {
  if (!kSanitizedBuild) {
    GTEST_SKIP() << "runs in the sanitizer build only";
  }
  TempDir dir("soak");
  const std::string input = noiseRip();
  writeFile(dir / "noise.wav", input);

  const RunResult r = runProgram(BITMEND_BINARY, {"noise.wav"}, dir.path());
  ASSERT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with(" seconds elapsed\n"));
  const std::string copy = readFile(dir / "noise_fixed.wav");
  ASSERT_EQ(copy.size(), input.size());

  // Replaying the log on the input must give the copy, byte for byte: every
  // changed sample was raised by 16384 (mod 65536) once for each time a log
  // line names it, and nothing else changed, the header included. (On noise
  // some thousands of samples are raised by two passes: each pass sees the
  // repairs of the ones before it.)
  std::string replayed = input;
  std::istringstream log(readFile(dir / "log.txt"));
  std::string line;
  std::uint64_t logged = 0;
  while (std::getline(log, line) && !line.empty()) {
    const auto count = static_cast<std::uint32_t>(std::stoul(line));
    const auto start = static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1)));
    const int channel = line.find("right channel") != std::string::npos ? 1 : 0;
    ASSERT_LE(static_cast<std::uint64_t>(start) + count, kFrames) << line;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint64_t at = positionOf(start + k, channel);
      setSampleAt(replayed, at, static_cast<std::uint16_t>(sampleAt(replayed, at) + 0x4000));
    }
    logged += count;
  }
  EXPECT_GT(logged, 0u);
  EXPECT_NE(r.out.find("\n" + std::to_string(logged) + " samples fixed\n"), std::string::npos);
  EXPECT_TRUE(replayed == copy);
}
