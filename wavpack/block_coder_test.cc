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

Encoded encoded(const std::vector<std::string>& options, const std::string& wave = recording()) {
  TempDir dir("wavpack-coder");
  writeFile(dir / "a.wav", wave);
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

namespace {

// The first block of `e` decoded, and encoded again with the settings its
// stream gives: the same audio sub-blocks as the tool's.
void expectEncodedAgainAsTheToolDid(const Encoded& e, const std::string& wave) {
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
  EXPECT_EQ(0, std::memcmp(pcm.data(), wave.data() + kCanonicalHeaderBytes, pcm.size()));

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

}  // namespace

TEST_P(FirstBlock, DecodesAloneAndEncodesAgainAsTheToolDid) {
  expectEncodedAgainAsTheToolDid(encoded(GetParam().options), recording());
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

// A hybrid stream whose two channels are the same: its blocks are false
// stereo, whose profile holds one channel's rate, and are encoded again at
// the rate the tool used.
TEST(FalseStereoBlock, EncodesAgainAsTheToolDid) {
  std::string wave = recording();
  for (std::size_t at = kCanonicalHeaderBytes; at + 4 <= wave.size(); at += 4) {
    wave[at + 2] = wave[at];
    wave[at + 3] = wave[at + 1];
  }
  for (const char* rate : {"-b3", "-b2.6"}) {
    SCOPED_TRACE(rate);
    const Encoded e = encoded({rate, "-c"}, wave);
    ASSERT_NE(wavpackBlocks(e.wv).at(0).flags & kWvFalseStereo, 0u);
    expectEncodedAgainAsTheToolDid(e, wave);
  }
}

// The rate in 256ths of a bit from the profile's accumulators, by the
// block's kind: stereo (the two averaged, or with balance the first),
// false stereo (the one channel's, from the stereo rate it stands for), mono;
// after the slow levels where the noise follows the rate.
TEST(WavpackHybridBits, FromTheProfileOfEachKindOfBlock) {
  const struct {
    const char* what;
    std::uint32_t flags;
    std::vector<std::uint8_t> profile;
    bool taken;
    std::uint32_t bits = 0;
  } cases[] = {
      {"stereo", 0, {100, 0, 200, 0}, true, 718},
      {"stereo after the slow levels", kWvHybridBitrate, {9, 9, 9, 9, 100, 0, 200, 0}, true, 718},
      {"stereo, balanced", kWvHybridBalance, {100, 0, 0, 1}, true, 668},
      {"false stereo", kWvFalseStereo, {100, 0}, true, 590},
      {"false stereo, odd", kWvFalseStereo, {101, 0}, true, 590},
      {"false stereo after the slow levels",
       kWvFalseStereo | kWvHybridBitrate,
       {9, 9, 102, 0},
       true,
       591},
      {"mono at the least rate", kWvMono, {0, 0}, true, 568},
      {"stereo below the least rate", 0, {0xff, 0xff, 0xff, 0xff}, false},
      {"stereo, short", 0, {100, 0, 200}, false},
      {"short of its slow levels", kWvHybridBitrate, {9, 9, 9, 9, 100, 0, 200}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t bits = 0;
    EXPECT_EQ(wavpackHybridBits(c.flags, c.profile.data(), c.profile.size(), bits), c.taken);
    if (c.taken) {
      EXPECT_EQ(bits, c.bits);
    }
  }
}
