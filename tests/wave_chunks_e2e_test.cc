// The built program on WAVE rips with other chunks around their samples, as
// ffmpeg and taggers write them: each is repaired exactly as its canonical
// 44-byte form is (the same report, the same log, the same repaired
// samples), and its copy keeps every byte outside the samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMirrorsData = 80'000'000;  // 20,000,000 frames

// Drops on silence, each found by its own pass: (frame, channel, length).
const struct {
  std::uint32_t frame;
  int channel;
  std::uint32_t length;
} kDrops[] = {{20'000, 0, 1}, {140'000, 1, 2}, {9'000'000, 0, 1}, {19'000'000, 1, 2}};

void patch(const fs::path& path, std::uint64_t at, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes `wave` with the drops in its samples, which start at `samplesAt`.
void writeDamaged(const fs::path& path, const ChunkedWave& wave) {
  writeChunkedWave(path.string(), wave);
  for (const auto& drop : kDrops) {
    for (std::uint32_t k = 0; k < drop.length; ++k) {
      const std::uint64_t at = wave.head.size() + 4 * std::uint64_t{drop.frame + k} +
                               2 * static_cast<std::uint64_t>(drop.channel);
      patch(path, at, std::string("\x00\xC0", 2));  // -16384
    }
  }
}

}  // namespace

TEST(WaveChunks, ARipWithOtherChunksIsRepairedAsItsCanonicalFormAndKeepsThem) {
  TempDir canonicalDir("chunks_canonical");
  const ChunkedWave canonical = chunkedWave(cdFormatChunk(), kMirrorsData);
  ASSERT_EQ(canonical.head.size(), 44u);
  writeDamaged(canonicalDir / "rip.wav", canonical);
  const RunResult want = runProgram(BITMEND_BINARY, {"rip.wav"}, canonicalDir.path());
  ASSERT_EQ(want.exitStatus, 0) << want.out << want.err;
  ASSERT_NE(want.out.find("File size 80000044 bytes"), std::string::npos) << want.out;
  ASSERT_NE(want.out.find("6 samples fixed\n"), std::string::npos) << want.out;
  const std::string wantSamples = readFile(canonicalDir / "rip_fixed.wav").substr(44);

  const std::string tag = waveChunk("id3 ", "ID3\x03\x00\x00\x00\x00\x00\x01\x00");
  const struct {
    const char* what;
    ChunkedWave wave;
  } cases[] = {
      {"ffmpeg's LIST before the samples",
       chunkedWave(cdFormatChunk() + ffmpegListChunk(), kMirrorsData)},
      {"an id3 chunk after the samples", chunkedWave(cdFormatChunk(), kMirrorsData, tag)},
      {"bext and fact before, LIST and id3 after",
       chunkedWave(waveChunk("bext", std::string(602, 'b')) + cdFormatChunk() +
                       waveChunk("fact", "\x00\x2d\x31\x01"),
                   kMirrorsData, ffmpegListChunk() + tag)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("chunks");
    writeDamaged(dir / "rip.wav", c.wave);
    const RunResult r = runProgram(BITMEND_BINARY, {"rip.wav"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(maskSeconds(r.out), maskSeconds(want.out));
    EXPECT_EQ(readFile(dir / "log.txt"), readFile(canonicalDir / "log.txt"));
    const std::string copy = readFile(dir / "rip_fixed.wav");
    ASSERT_EQ(copy.size(), c.wave.size());
    EXPECT_EQ(copy.substr(0, c.wave.head.size()), c.wave.head);
    EXPECT_EQ(copy.substr(c.wave.head.size() + c.wave.dataSize), c.wave.tail);
    EXPECT_TRUE(copy.compare(c.wave.head.size(), c.wave.dataSize, wantSamples) == 0);
  }
}
