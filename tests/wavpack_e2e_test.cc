// Runs of the built program on WavPack rips made here with the wavpack
// tool: each mode's copy against the repair of the same rip as WAVE (its
// report, its log, its audio), checked by wvunpack, with every block no
// repair touched and every tag byte for byte; an album of them; and a
// table of inputs that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "tests/run_binary.h"
#include "tests/wavpack_fixture.h"
#include "tools/demo_rip.h"
#include "wavpack/wavpack_format.h"

namespace fs = std::filesystem;

namespace {

// A damaged rip as WAVE and what bitmend made of it: the reference every
// WavPack form of the same audio is held to.
struct WaveRun {
  std::string damaged, repaired, out, log;
};

// The demo recording with its damage, or the same with only its first
// 2,000,000 frames kept and the rest silent, which the slowest modes
// encode in seconds.
enum class Audio { Demo, Opening };

constexpr std::uint32_t kOpeningFrames = 2'000'000;

Samples damagedAudio(Audio audio) {
  Samples samples = synthesizeRecording(kDemoFrames);
  injectDamage(samples);
  if (audio == Audio::Opening)
    std::fill(samples.begin() + 2 * std::ptrdiff_t{kOpeningFrames}, samples.end(), 0);
  return samples;
}

const WaveRun& waveRun(Audio audio) {
  static std::map<Audio, WaveRun> runs;
  auto found = runs.find(audio);
  if (found != runs.end()) return found->second;
  TempDir dir("wavpack-wave");
  WaveRun run;
  writeWave((dir / "rip.wav").string(), damagedAudio(audio));
  const RunResult r = runProgram(BITMEND_BINARY, {"rip.wav"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  run.damaged = readFile(dir / "rip.wav");
  run.repaired = readFile(dir / "rip_fixed.wav");
  run.out = r.out;
  run.log = readFile(dir / "log.txt");
  return runs.emplace(audio, std::move(run)).first->second;
}

// Whether the repair changed any sample of frames [first, first + count).
bool repairTouched(const WaveRun& wave, std::uint64_t first, std::uint64_t count) {
  const std::size_t at = kCanonicalHeaderBytes + 4 * first, length = 4 * count;
  return wave.repaired.compare(at, length, wave.damaged, at, length) != 0;
}

// The copy of `input` keeps every block no repair touched and every byte
// after the last block; the others are the same samples, encoded again.
// How many blocks were encoded again.
std::size_t expectSurgery(const WaveRun& wave, const std::string& input, const std::string& copy) {
  const std::vector<FixtureBlock> in = wavpackBlocks(input), out = wavpackBlocks(copy);
  EXPECT_EQ(out.size(), in.size());
  if (out.size() != in.size()) return 0;
  std::size_t encoded = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(out[i].samples, in[i].samples);
    if (in[i].samples != 0) {
      EXPECT_EQ(out[i].index, in[i].index);
    }
    const bool changed = in[i].samples != 0 && repairTouched(wave, in[i].index, in[i].samples);
    encoded += changed;
    // A block of metadata alone carries the signature, which changed.
    if (!changed && in[i].samples != 0) {
      EXPECT_TRUE(copy.compare(out[i].offset, out[i].length, input, in[i].offset, in[i].length) ==
                  0);
    }
    EXPECT_EQ(out[i].flags & kWvHasChecksum, in[i].flags & kWvHasChecksum);
  }
  EXPECT_TRUE(copy.substr(wavpackTrailerAt(copy)) == input.substr(wavpackTrailerAt(input)));
  return encoded;
}

// An ID3v1 tag, which some taggers add after the APEv2 one.
std::string id3v1Tag() {
  std::string tag = "TAG" + std::string("Keep Watch Of Mirrors");
  tag.resize(128, '\0');
  return tag;
}

struct Case {
  const char* name;
  Audio audio;
  std::vector<std::string> options;
  // The correction file beside it, from wavpack's -c.
  bool hybrid = false;
  // APEv2 tags with a cover (from the options) and an ID3v1 tag after them.
  bool tagged = false;
  // Every block's checksum taken out, as encoders that write none leave it.
  bool noChecksums = false;
};

class WavpackMode : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(WavpackMode, CopyIsTheWaveRepairWithEveryUntouchedBlockAndTagKept) {
  const Case& c = GetParam();
  const WaveRun& wave = waveRun(c.audio);
  ASSERT_NE(wave.repaired, wave.damaged);
  TempDir dir(std::string("wavpack-") + c.name);
  writeFile(dir / "rip.wav", wave.damaged);
  writeFile(dir / "cover.jpg", std::string(20'000, '\xd8') + "a cover");
  ASSERT_TRUE(wavpackEncode(dir.path(), "rip.wav", "rip.wv", c.options));
  fs::remove(dir / "rip.wav");
  fs::remove(dir / "cover.jpg");
  if (c.tagged) writeFile(dir / "rip.wv", readFile(dir / "rip.wv") + id3v1Tag());
  if (c.noChecksums) writeFile(dir / "rip.wv", withoutChecksums(readFile(dir / "rip.wv")));
  const std::string input = readFile(dir / "rip.wv");
  const std::string correction = c.hybrid ? readFile(dir / "rip.wvc") : std::string();

  const RunResult r = runProgram(BITMEND_BINARY, {"rip.wv"}, dir.path());
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(maskSeconds(r.out), maskSeconds(wave.out));
  EXPECT_EQ(readFile(dir / "log.txt"), wave.log);
  std::vector<std::string> files = {"log.txt", "rip.wv", "rip_fixed.wv"};
  if (c.hybrid) files = {"log.txt", "rip.wv", "rip.wvc", "rip_fixed.wv", "rip_fixed.wvc"};
  EXPECT_EQ(sortedEntries(dir.path()), files);

  std::string verified;
  EXPECT_TRUE(wvunpackVerifies(dir.path(), "rip_fixed.wv", &verified)) << verified;
  // Where the stream holds a signature, wvunpack compared it.
  if (std::find(c.options.begin(), c.options.end(), "-m") != c.options.end()) {
    EXPECT_NE(verified.find("original md5"), std::string::npos);
  }
  if (c.hybrid) {
    EXPECT_NE(verified.find("lossless"), std::string::npos) << verified;
  }
  EXPECT_TRUE(wvunpackDecode(dir.path(), "rip_fixed.wv") == wave.repaired);

  const std::size_t encoded = expectSurgery(wave, input, readFile(dir / "rip_fixed.wv"));
  EXPECT_GT(encoded, 0u);
  EXPECT_LT(encoded, wavpackBlocks(input).size() / 2);
  if (c.hybrid) expectSurgery(wave, correction, readFile(dir / "rip_fixed.wvc"));
  if (c.tagged) {
    const std::string copy = readFile(dir / "rip_fixed.wv");
    EXPECT_NE(copy.find("APETAGEX"), std::string::npos);
    EXPECT_NE(copy.find("a cover"), std::string::npos);
    EXPECT_TRUE(copy.ends_with(id3v1Tag()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WavpackMode,
    ::testing::Values(Case{"Default", Audio::Demo, {}}, Case{"Fast", Audio::Demo, {"-f"}},
                      Case{"VeryHighExtra6", Audio::Opening, {"-hh", "-x6"}},
                      Case{"Md5", Audio::Demo, {"-m"}},
                      Case{"HybridWithCorrection", Audio::Demo, {"-b3", "-c", "-m"}, true},
                      Case{"TagsAndCover",
                           Audio::Demo,
                           {"-m", "-w", "Title=Keep Watch Of Mirrors", "-w", "Artist=Vandrel",
                            "--write-binary-tag", "Cover Art (Front)=@cover.jpg"},
                           false,
                           true},
                      Case{"NoChecksums", Audio::Demo, {}, false, false, true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });
