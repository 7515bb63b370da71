// Runs of the built program on WavPack rips made here with the wavpack
// tool: each mode's copy against the repair of the same rip as WAVE (its
// report, its log, its audio), checked by wvunpack, with every block no
// repair touched and every tag byte for byte; an album of them; and a
// table of inputs that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "image/load.h"
#include "image/tracks.h"
#include "tests/disc_fixture.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/wavpack_fixture.h"
#include "tools/demo_rip.h"
#include "wavpack/wavpack_format.h"

namespace fs = std::filesystem;

namespace {

// A damaged rip as WAVE and what bitmend made of it: the reference every
// WavPack form of the same audio is held to. The two WAVEs are kept on
// disk, read when a test needs them, so that one process running every
// test does not hold them all.
struct WaveRun {
  std::filesystem::path damagedPath, repairedPath;
  std::string out, log;
  std::string damaged() const { return readFile(damagedPath); }
  std::string repaired() const { return readFile(repairedPath); }
};

// Where the reference runs keep their WAVEs for the process.
const TempDir& referenceDir() {
  static const TempDir dir("wavpack-reference");
  return dir;
}

// Keeps `file` of `dir` in the reference folder as `name`.
std::filesystem::path kept(const TempDir& dir, const std::string& file, const std::string& name) {
  const std::filesystem::path to = referenceDir() / name;
  std::filesystem::rename(dir / file, to);
  return to;
}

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
  const std::string tag = audio == Audio::Demo ? "demo" : "opening";
  run.damagedPath = kept(dir, "rip.wav", tag + ".wav");
  run.repairedPath = kept(dir, "rip_fixed.wav", tag + "_fixed.wav");
  run.out = r.out;
  run.log = readFile(dir / "log.txt");
  return runs.emplace(audio, std::move(run)).first->second;
}

// Whether the repair changed any sample of frames [first, first + count).
bool repairTouched(const std::string& damaged, const std::string& repaired, std::uint64_t first,
                   std::uint64_t count) {
  const std::size_t at = kCanonicalHeaderBytes + 4 * first, length = 4 * count;
  return repaired.compare(at, length, damaged, at, length) != 0;
}

// The copy of `input` keeps every block no repair touched and every byte
// after the last block; the others are the same samples, encoded again.
// How many blocks were encoded again.
std::size_t expectSurgery(const WaveRun& wave, const std::string& input, const std::string& copy) {
  const std::string damaged = wave.damaged(), repaired = wave.repaired();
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
    const bool changed =
        in[i].samples != 0 && repairTouched(damaged, repaired, in[i].index, in[i].samples);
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

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WavpackMode : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(WavpackMode, CopyIsTheWaveRepairWithEveryUntouchedBlockAndTagKept) {
  const Case& c = GetParam();
  const WaveRun& wave = waveRun(c.audio);
  TempDir dir(std::string("wavpack-") + c.name);
  fs::copy_file(wave.damagedPath, dir / "rip.wav");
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
  EXPECT_TRUE(wvunpackDecode(dir.path(), "rip_fixed.wv") == wave.repaired());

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

namespace {

const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";
const std::string kDamaged = "WavPack file rip.wv is damaged: ";

// The damaged demo rip encoded with `options`, and its correction file.
struct Encoding {
  std::string wv, wvc;
};
const Encoding& demoEncoded(const std::vector<std::string>& options) {
  static std::map<std::vector<std::string>, Encoding> made;
  auto found = made.find(options);
  if (found != made.end()) return found->second;
  TempDir dir("wavpack-bad-base");
  fs::copy_file(waveRun(Audio::Demo).damagedPath, dir / "rip.wav");
  EXPECT_TRUE(wavpackEncode(dir.path(), "rip.wav", "rip.wv", options));
  Encoding e{readFile(dir / "rip.wv"), {}};
  if (fs::exists(dir / "rip.wvc")) e.wvc = readFile(dir / "rip.wvc");
  return made.emplace(options, std::move(e)).first->second;
}

const std::string& demoWv() {
  return demoEncoded({"-m"}).wv;
}

std::string blockOf(const std::string& file, std::size_t i) {
  const FixtureBlock block = wavpackBlocks(file).at(i);
  return file.substr(block.offset, block.length);
}

// A canonical-header WAVE of a second of a murmur, in any format, which
// the wavpack tool takes as it is.
std::string waveOf(unsigned channels, unsigned bits, unsigned rate, bool floating = false) {
  const unsigned align = channels * bits / 8;
  const std::uint32_t dataBytes = rate * align;
  std::string wave(kCanonicalHeaderBytes + dataBytes, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(wave.data());
  writeCanonicalHeader(p, dataBytes);
  writeLe16(p + 20, floating ? 3 : 1);
  writeLe16(p + 22, static_cast<std::uint16_t>(channels));
  writeLe32(p + 24, rate);
  writeLe32(p + 28, rate * align);
  writeLe16(p + 32, static_cast<std::uint16_t>(align));
  writeLe16(p + 34, static_cast<std::uint16_t>(bits));
  for (std::size_t i = kCanonicalHeaderBytes + 1; i < wave.size(); i += 7) wave[i] = '\x11';
  return wave;
}

std::string encodedWave(const std::string& wave) {
  TempDir dir("wavpack-format");
  writeFile(dir / "a.wav", wave);
  EXPECT_TRUE(wavpackEncode(dir.path(), "a.wav", "a.wv"));
  return readFile(dir / "a.wv");
}

}  // namespace

TEST(WavpackInput, DamagedAndInexactRipsEndTheRunWithTheReasonAndLeaveNothing) {
  const struct {
    const char* what;
    std::function<std::string()> make;
    std::string message;
    std::string err = "";
  } cases[] = {
      {"a flipped bit in a block",
       [] {
         std::string block = blockOf(demoWv(), 100);
         block[block.size() / 2] = static_cast<char>(block[block.size() / 2] ^ 0x08);
         return withBlock(demoWv(), 100, block);
       },
       kDamaged + "a block's checksum is wrong"},
      {"a flipped bit in a block with no checksum",
       [] {
         const std::string plain = withoutChecksums(demoWv());
         std::string block = blockOf(plain, 100);
         block[block.size() / 2] = static_cast<char>(block[block.size() / 2] ^ 0x08);
         return withBlock(plain, 100, block);
       },
       kDamaged + "a block's audio CRC is wrong"},
      {"a block missing", [] { return withBlock(demoWv(), 100, ""); },
       kDamaged + "a block is missing or out of order"},
      {"a block twice",
       [] { return withBlock(demoWv(), 100, blockOf(demoWv(), 100) + blockOf(demoWv(), 100)); },
       kDamaged + "a block is repeated or out of order"},
      {"two blocks swapped",
       [] {
         return withBlock(withBlock(demoWv(), 100, blockOf(demoWv(), 101)), 101,
                          blockOf(demoWv(), 100));
       },
       kDamaged + "a block is missing or out of order"},
      {"the last audio block missing",
       [] {
         const std::size_t last = wavpackBlocks(demoWv()).size() - 2;
         return withBlock(demoWv(), last, "");
       },
       kDamaged + "blocks are missing at its end"},
      {"cut inside a block", [] { return demoWv().substr(0, demoWv().size() / 2); },
       kDamaged + "it ends inside a block"},
      {"a broken header in the middle",
       [] {
         std::string file = demoWv();
         file[wavpackBlocks(file).at(100).offset] = 'W';
         return file;
       },
       kDamaged + "a block is broken: the blocks after it cannot be reached"},
      {"an MD5 signature of other audio",
       [] {
         const std::size_t last = wavpackBlocks(demoWv()).size() - 1;
         std::string block = blockOf(demoWv(), last);
         auto* p = reinterpret_cast<std::uint8_t*>(block.data());
         const std::uint8_t other[16] = {1};
         EXPECT_TRUE(setWavpackMd5(p, block.size(), other));
         return withBlock(demoWv(), last, block);
       },
       kDamaged + "its MD5 signature does not match its audio"},
      {"lossy, without its correction file", [] { return demoEncoded({"-b3"}).wv; },
       "No valid CD audio data!",
       "bitmend: rip.wv: hybrid WavPack without its correction file rip.wvc: a lossy stream "
       "does not hold the rip's exact samples\n"},
      {"mono", [] { return encodedWave(waveOf(1, 16, 44100)); }, "No valid CD audio data!",
       "bitmend: rip.wv: 1 channel; CD audio has 2 channels\n"},
      {"48 kHz", [] { return encodedWave(waveOf(2, 16, 48000)); }, "No valid CD audio data!",
       "bitmend: rip.wv: 48000 Hz; CD audio is 44100 Hz\n"},
      {"24-bit", [] { return encodedWave(waveOf(2, 24, 44100)); }, "No valid CD audio data!",
       "bitmend: rip.wv: 24 bits a sample; CD audio has 16 bits\n"},
      {"floating point", [] { return encodedWave(waveOf(2, 32, 44100, true)); },
       "No valid CD audio data!",
       "bitmend: rip.wv: floating-point samples; CD audio has integer samples\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("wavpack-bad");
    writeFile(dir / "rip.wv", c.make());
    const RunResult r = runProgram(BITMEND_BINARY, {"rip.wv"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + c.message + "\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(sortedEntries(dir.path()), std::vector<std::string>{"rip.wv"});
  }
}

// The correction file of a hybrid rip is read with it: one whose blocks
// are not the rip's is refused, as a damaged rip is.
TEST(WavpackInput, ACorrectionFileOfAnotherStreamIsRefused) {
  TempDir dir("wavpack-other-wvc");
  const Encoding& hybrid = demoEncoded({"-b3", "-c"});
  writeFile(dir / "rip.wv", hybrid.wv);
  writeFile(dir / "rip.wvc", withBlock(hybrid.wvc, 3, ""));
  const RunResult r = runProgram(BITMEND_BINARY, {"rip.wv"}, dir.path());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, kBanner + kDamaged + "its correction file's blocks do not match its own\n");
  EXPECT_EQ(sortedEntries(dir.path()), (std::vector<std::string>{"rip.wv", "rip.wvc"}));
}

// The bytes after the last block are held whole for the copy, up to 4 GiB
// less a byte: a second of CD audio with that many (sparse) after it is
// read as far as its size, which is no track's; one more is refused.
TEST(WavpackInput, BytesAfterTheLastBlockAreTakenUpTo4GiB) {
  const std::string stream = encodedWave(waveOf(2, 16, 44100));
  const struct {
    std::uint64_t after;
    std::string message;
  } cases[] = {
      {std::uint64_t{UINT32_MAX}, kNotFromAlbum},
      {std::uint64_t{UINT32_MAX} + 1, kDamaged + "its bytes after the last block pass 4 GiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    TempDir dir("wavpack-long-trailer");
    writeFile(dir / "rip.wv", stream);
    fs::resize_file(dir / "rip.wv", stream.size() + c.after);
    const RunResult r = runProgram(BITMEND_BINARY, {"rip.wv"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + c.message + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sortedEntries(dir.path()), std::vector<std::string>{"rip.wv"});
  }
}

namespace {

// Every ".wav" of `text` as ".wv": the WAVE album's report and log as the
// same album in WavPack gives them.
std::string asWavpack(std::string text) {
  for (std::size_t at = text.find(".wav"); at != std::string::npos; at = text.find(".wav", at))
    text.replace(at, 4, ".wv");
  return text;
}

}  // namespace

// `bitmend *.wv` over two rips, one of them hybrid with its correction
// file beside it: the album run of the same rips as WAVE; and `bitmend *`
// over what the first run left, the copies are told from the rips and the
// correction files are read with theirs.
TEST(WavpackAlbum, RunsAsTheWaveAlbumAndKnowsItsCopiesAgain) {
  TempDir wave("wavpack-album-wave");
  fs::copy_file(waveRun(Audio::Demo).damagedPath, wave / "a.wav");
  fs::copy_file(waveRun(Audio::Opening).damagedPath, wave / "b.wav");
  const RunResult waveAlbum = runProgram(BITMEND_BINARY, {"a.wav", "b.wav"}, wave.path());
  ASSERT_EQ(waveAlbum.exitStatus, 0);

  TempDir dir("wavpack-album");
  fs::copy_file(waveRun(Audio::Demo).damagedPath, dir / "a.wav");
  fs::copy_file(waveRun(Audio::Opening).damagedPath, dir / "b.wav");
  ASSERT_TRUE(wavpackEncode(dir.path(), "a.wav", "a.wv"));
  ASSERT_TRUE(wavpackEncode(dir.path(), "b.wav", "b.wv", {"-b3", "-c", "-f"}));
  fs::remove(dir / "a.wav");
  fs::remove(dir / "b.wav");
  const RunResult album = runProgram(BITMEND_BINARY, {"a.wv", "b.wv"}, dir.path());
  ASSERT_EQ(album.exitStatus, 0) << album.out << album.err;
  EXPECT_EQ(album.err, "");
  EXPECT_EQ(maskSeconds(album.out), asWavpack(maskSeconds(waveAlbum.out)));
  EXPECT_EQ(readFile(dir / "log.txt"), asWavpack(readFile(wave / "log.txt")));
  EXPECT_EQ(sortedEntries(dir.path()),
            (std::vector<std::string>{"a.wv", "a_fixed.wv", "b.wv", "b.wvc", "b_fixed.wv",
                                      "b_fixed.wvc", "log.txt"}));
  EXPECT_TRUE(wvunpackDecode(dir.path(), "a_fixed.wv") == readFile(wave / "a_fixed.wav"));
  EXPECT_TRUE(wvunpackDecode(dir.path(), "b_fixed.wv") == readFile(wave / "b_fixed.wav"));

  const std::string first = readFile(dir / "a_fixed.wv");
  // `bitmend *` there.
  const RunResult again = runProgram(
      BITMEND_BINARY,
      {"a.wv", "a_fixed.wv", "b.wv", "b.wvc", "b_fixed.wv", "b_fixed.wvc", "log.txt"}, dir.path());
  EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("a_fixed.wv:\nFile is an earlier repaired copy of a.wv: not scanned."),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("b_fixed.wv:\nFile is an earlier repaired copy of b.wv: not scanned."),
            std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("b.wvc:\nFile is the correction file of b.wv: read with it."),
            std::string::npos);
  EXPECT_NE(
      again.out.find("b_fixed.wvc:\nFile is the correction file of b_fixed.wv: read with it."),
      std::string::npos);
  EXPECT_TRUE(readFile(dir / "a_fixed.wv") == first);
  EXPECT_TRUE(wvunpackDecode(dir.path(), "b_fixed.wv") == readFile(wave / "b_fixed.wav"));
}

namespace {

// A disc: a second of hidden track, two short tracks of no known size,
// "Keep Watch Of Mirrors" near the top of its sizes with drops in it, and
// a short track behind a 2-second pregap; 85,013,084 bytes as a WAVE, of no
// track's size, so a WavPack of it is a disc image by its Cuesheet tag.
constexpr std::uint32_t kDiscMirrorsFrames = 35'620 * kFramesPerCdFrame;

DiscLayout wavpackDisc() {
  constexpr std::uint32_t second = kFramesPerSecond;
  constexpr std::uint32_t one = second, two = one + 2 * second, three = two + second,
                          four = three + kDiscMirrorsFrames;
  DiscLayout disc;
  disc.tracks = {{1, one, 0}, {2, two, {}}, {3, three, {}}, {4, four, four - 2 * second}};
  disc.frames = four + 3 * second;
  return disc;
}

std::string wavpackDiscImage(const DiscLayout& disc) {
  std::string image = silentWave(disc.frames);
  fillQuietMurmur(image, 0, disc.tracks[0].index01);
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    if (i == 2) {
      writeDrops(image, disc.tracks[i].index01,
                 {{1'000'000, 0}, {10'000'000, 1}, {kDiscMirrorsFrames - 50'000, 1}});
    } else {
      fillQuietMurmur(image, disc.tracks[i].index01, disc.end(i));
      writeDrops(image, disc.tracks[i].index01, {{3'000, 1}});
    }
  }
  return image;
}

// The disc as a WAVE beside its sheet, repaired: what each WavPack form of
// it is held to.
struct WaveDisc {
  DiscLayout layout;
  WaveRun run;
  std::string sheetCopy;
};

const WaveDisc& waveDisc() {
  static const WaveDisc disc = [] {
    WaveDisc d;
    d.layout = wavpackDisc();
    TempDir dir("wavpack-disc-wave");
    writeFile(dir / "disc.wav", wavpackDiscImage(d.layout));
    writeFile(dir / "disc.cue", discCueSheet(d.layout, "disc.wav"));
    const RunResult r = runProgram(BITMEND_BINARY, {"disc.cue"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    d.run = {kept(dir, "disc.wav", "disc.wav"), kept(dir, "disc_fixed.wav", "disc_fixed.wav"),
             r.out, readFile(dir / "log.txt")};
    d.sheetCopy = readFile(dir / "disc_fixed.cue");
    return d;
  }();
  return disc;
}

// Every "disc.cue" of `text` as `name`.
std::string named(std::string text, const std::string& name) {
  for (std::size_t at = text.find("disc.cue"); at != std::string::npos;
       at = text.find("disc.cue", at + name.size()))
    text.replace(at, 8, name);
  return text;
}

}  // namespace

TEST(WavpackDisc, ImageBesideItsCueSheetAndHybridWithItsCorrectionFile) {
  const WaveDisc& wave = waveDisc();
  ASSERT_EQ(trackForSize(fs::file_size(wave.run.damagedPath)), TrackNone);
  ASSERT_NE(wave.run.repaired(), wave.run.damaged());
  for (const bool hybrid : {false, true}) {
    SCOPED_TRACE(hybrid);
    TempDir dir("wavpack-disc");
    fs::copy_file(wave.run.damagedPath, dir / "disc.wav");
    const std::vector<std::string> options =
        hybrid ? std::vector<std::string>{"-b3", "-c", "-m"} : std::vector<std::string>{"-m"};
    ASSERT_TRUE(wavpackEncode(dir.path(), "disc.wav", "disc.wv", options));
    fs::remove(dir / "disc.wav");
    writeFile(dir / "disc.cue", discCueSheet(wave.layout, "disc.wv"));
    const RunResult r = runProgram(BITMEND_BINARY, {"disc.cue"}, dir.path());
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(maskSeconds(r.out), maskSeconds(wave.run.out));
    EXPECT_EQ(readFile(dir / "log.txt"), wave.run.log);
    EXPECT_EQ(readFile(dir / "disc_fixed.cue"), asWavpack(wave.sheetCopy));
    std::vector<std::string> files = {"disc.cue", "disc.wv", "disc_fixed.cue", "disc_fixed.wv",
                                      "log.txt"};
    if (hybrid)
      files = {"disc.cue",      "disc.wv",        "disc.wvc", "disc_fixed.cue",
               "disc_fixed.wv", "disc_fixed.wvc", "log.txt"};
    EXPECT_EQ(sortedEntries(dir.path()), files);
    std::string verified;
    EXPECT_TRUE(wvunpackVerifies(dir.path(), "disc_fixed.wv", &verified)) << verified;
    EXPECT_TRUE(wvunpackDecode(dir.path(), "disc_fixed.wv") == wave.run.repaired());
    EXPECT_GT(expectSurgery(wave.run, readFile(dir / "disc.wv"), readFile(dir / "disc_fixed.wv")),
              0u);
  }
}

TEST(WavpackDisc, ImageWithItsCueSheetInItsApeTag) {
  const WaveDisc& wave = waveDisc();
  TempDir dir("wavpack-disc-tag");
  fs::copy_file(wave.run.damagedPath, dir / "disc.wav");
  writeFile(dir / "disc.cue", discCueSheet(wave.layout, "disc.wv"));
  ASSERT_TRUE(wavpackEncode(dir.path(), "disc.wav", "disc.wv",
                            {"-m", "-w", "Cuesheet=@disc.cue", "-w", "Album=Vandrel 2"}));
  fs::remove(dir / "disc.wav");
  fs::remove(dir / "disc.cue");
  const RunResult r = runProgram(BITMEND_BINARY, {"disc.wv"}, dir.path());
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(maskSeconds(r.out), named(maskSeconds(wave.run.out), "disc.wv"));
  EXPECT_EQ(readFile(dir / "log.txt"), named(wave.run.log, "disc.wv"));
  EXPECT_EQ(sortedEntries(dir.path()),
            (std::vector<std::string>{"disc.wv", "disc_fixed.wv", "log.txt"}));
  EXPECT_TRUE(wvunpackVerifies(dir.path(), "disc_fixed.wv"));
  EXPECT_TRUE(wvunpackDecode(dir.path(), "disc_fixed.wv") == wave.run.repaired());
  const std::string copy = readFile(dir / "disc_fixed.wv");
  EXPECT_GT(expectSurgery(wave.run, readFile(dir / "disc.wv"), copy), 0u);
  EXPECT_NE(copy.find("Cuesheet"), std::string::npos);
}
