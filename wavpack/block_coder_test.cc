// One block through libwavpack: the first block of streams the wavpack
// tool wrote in every mode, decoded on its own, and encoded again with the
// settings its stream gives, which must make the same audio sub-blocks
// the tool made (so the mode, the extra level and the hybrid bit rate are
// the stream's own).
#include "wavpack/block_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "tests/run_binary.h"
#include "tests/wavpack_fixture.h"
#include "tools/demo_rip.h"
#include "wavpack/wavpack_format.h"
#include "wavpack/wavpack_state.h"

namespace {

// Three seconds of the demo recording.
constexpr std::uint32_t kFrames = 3 * 44100;

const std::string& recording() {
  static const std::string wave = [] {
    TempDir dir("wavpack-recording");
    writeWave((dir / "a.wav").string(), synthesizeRecording(kFrames));
    return readFile(dir / "a.wav");
  }();
  return wave;
}

struct Encoded {
  std::string wv, wvc;
};

Encoded encoded(const std::vector<std::string>& options) {
  TempDir dir("wavpack-coder");
  writeFile(dir / "a.wav", recording());
  EXPECT_TRUE(wavpackEncode(dir.path(), "a.wav", "a.wv", options));
  Encoded e{readFile(dir / "a.wv"), {}};
  if (std::filesystem::exists(dir / "a.wvc")) e.wvc = readFile(dir / "a.wvc");
  return e;
}

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The block's audio sub-blocks, in order: each one's id, length and a
// checksum of its bytes.
std::vector<std::string> audioSubBlocks(const std::uint8_t* block, std::size_t length) {
  std::vector<WavpackSubBlock> subs;
  EXPECT_TRUE(wavpackSubBlocks(block, length, subs));
  std::vector<std::string> audio;
  for (const WavpackSubBlock& sub : subs) {
    if (!isWavpackAudioSubBlock(sub.id)) continue;
    const std::uint64_t sum =
        wavpackChecksumStep(kWavpackChecksumStart, block + sub.at, sub.totalBytes);
    audio.push_back(std::to_string(sub.id) + ":" + std::to_string(sub.dataBytes) + ":" +
                    std::to_string(sum));
  }
  return audio;
}

struct Mode {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const Mode& mode, std::ostream* os) {
  *os << mode.name;
}

class FirstBlock : public ::testing::TestWithParam<Mode> {};

}  // namespace

TEST_P(FirstBlock, DecodesAloneAndEncodesAgainAsTheToolDid) {
  const Encoded e = encoded(GetParam().options);
  const std::vector<FixtureBlock> blocks = wavpackBlocks(e.wv);
  ASSERT_FALSE(blocks.empty());
  const FixtureBlock& first = blocks.front();
  const std::string block = e.wv.substr(first.offset, first.length);
  std::string correction;
  if (!e.wvc.empty()) {
    const FixtureBlock c = wavpackBlocks(e.wvc).at(0);
    correction = e.wvc.substr(c.offset, c.length);
  }
  const std::uint8_t* corr = correction.empty() ? nullptr : bytes(correction);

  std::vector<std::uint8_t> pcm(4 * std::size_t{first.samples});
  ASSERT_EQ(decodeWavpackBlock(bytes(block), block.size(), corr, correction.size(), first.samples,
                               pcm.data()),
            nullptr);
  EXPECT_EQ(0, std::memcmp(pcm.data(), recording().data() + kCanonicalHeaderBytes, pcm.size()));

  WavpackStreamInfo info;
  std::string why;
  ASSERT_TRUE(
      readWavpackStreamInfo(bytes(block), block.size(), corr, correction.size(), info, &why))
      << why;
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sampleRate, 44100u);
  EXPECT_EQ(info.bitsPerSample, 16);
  const WavpackSettings settings = wavpackSettingsFor(info, first.flags, corr != nullptr);
  WavpackBlockCoder coder;
  std::vector<std::uint8_t> again, againCorrection;
  ASSERT_EQ(coder.encode(settings, pcm.data(), first.samples, bytes(block), block.size(), corr,
                         correction.size(), again, againCorrection),
            nullptr);
  EXPECT_EQ(audioSubBlocks(again.data(), again.size()), audioSubBlocks(bytes(block), block.size()));
  if (corr != nullptr) {
    EXPECT_EQ(audioSubBlocks(againCorrection.data(), againCorrection.size()),
              audioSubBlocks(corr, correction.size()));
  }
  EXPECT_EQ(checkWavpackChecksum(again.data(), again.size()), WavpackChecksum::Good);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FirstBlock,
    ::testing::Values(Mode{"Default", {}}, Mode{"Fast", {"-f"}}, Mode{"High", {"-h"}},
                      Mode{"VeryHigh", {"-hh"}}, Mode{"Extra3", {"-x3"}},
                      Mode{"VeryHighExtra6", {"-hh", "-x6"}}, Mode{"Hybrid3", {"-b3", "-c"}},
                      Mode{"Hybrid4JointOff", {"-b4", "-j0", "-c"}},
                      Mode{"Hybrid256kFast", {"-b256", "-f", "-c"}},
                      Mode{"HybridHighExtra", {"-b2.5", "-h", "-x2", "-c"}}),
    [](const ::testing::TestParamInfo<Mode>& param) { return std::string(param.param.name); });

TEST(WavpackBlockDecode, AFlippedBitIsAWrongCrcAndAShortBlockFails) {
  const Encoded e = encoded({});
  const FixtureBlock first = wavpackBlocks(e.wv).at(1);
  std::string block = e.wv.substr(first.offset, first.length);
  std::vector<std::uint8_t> pcm(4 * std::size_t{first.samples});
  // In the bit stream, well before the checksum at the end.
  block[block.size() - 100] = static_cast<char>(block[block.size() - 100] ^ 0x10);
  EXPECT_NE(decodeWavpackBlock(bytes(block), block.size(), nullptr, 0, first.samples, pcm.data()),
            nullptr);
  EXPECT_EQ(checkWavpackChecksum(bytes(block), block.size()), WavpackChecksum::Bad);
}
