// Runs of the built program on FLAC rips made here with libFLAC: the repair
// of the demo recording as FLAC against the same recording as WAVE, what
// the copy carries over, and a table of bad FLAC inputs.
#include <FLAC/metadata.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "image/audio_image.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tools/demo_rip.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";

RunResult bitmend(const TempDir& dir, const std::string& name) {
  return runProgram(BITMEND_BINARY, {name}, dir.path());
}

// The run's report with its elapsed seconds left out.
std::string withoutSeconds(const std::string& out) {
  const std::size_t end = out.rfind(" seconds elapsed\n");
  if (end == std::string::npos) return out;
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(out[start - 1]))) --start;
  return out.substr(0, start) + "N" + out.substr(end);
}

std::vector<std::string> filesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A block of a type this program has never heard of, which must pass
// through untouched all the same.
FLAC__StreamMetadata* unknownBlock(const std::string& data) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_UNDEFINED);
  block->length = static_cast<std::uint32_t>(data.size());
  block->data.unknown.data = static_cast<FLAC__byte*>(std::malloc(data.size()));
  std::memcpy(block->data.unknown.data, data.data(), data.size());
  return block;
}

// The demo recording, damaged, as WAVE and as FLAC with one block of every
// kind, each repaired in a directory of its own.
class FlacDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Samples samples = synthesizeRecording(kDemoFrames);
    injectDamage(samples);
    waveDir_ = new TempDir("flac-demo-wave");
    flacDir_ = new TempDir("flac-demo-flac");
    ASSERT_TRUE(writeWave((*waveDir_ / "demo.wav").string(), samples));
    const std::string wave = readFile(*waveDir_ / "demo.wav");

    std::vector<FLAC__StreamMetadata*> blocks = {
        vorbisComment({"TITLE=Keep Watch Of Mirrors", "ARTIST=Someone", "TITLE=Second title"}),
        seekTable(kDemoFrames),
        picture(std::string(5000, '\x89')),
        padding(100),
        cdCueSheet(kDemoFrames),
        application("bmnd", "application data"),
        unknownBlock("a block of type 7"),
        padding(200),
    };
    FlacOptions options;
    options.metadata = blocks;
    input_ = encodeFlac(options, kDemoFrames, waveSamples(wave));
    for (FLAC__StreamMetadata* block : blocks) FLAC__metadata_object_delete(block);
    writeFile(*flacDir_ / "demo.flac", input_);

    waveRun_ = bitmend(*waveDir_, "demo.wav");
    flacRun_ = bitmend(*flacDir_, "demo.flac");
  }
  static void TearDownTestSuite() {
    delete waveDir_;
    delete flacDir_;
  }
  static TempDir *waveDir_, *flacDir_;
  static std::string input_;
  static RunResult waveRun_, flacRun_;
};

TempDir* FlacDemo::waveDir_ = nullptr;
TempDir* FlacDemo::flacDir_ = nullptr;
std::string FlacDemo::input_;
RunResult FlacDemo::waveRun_;
RunResult FlacDemo::flacRun_;

}  // namespace

TEST_F(FlacDemo, ReportAndLogAreThoseOfTheSameAudioAsWave) {
  ASSERT_EQ(waveRun_.exitStatus, 0);
  ASSERT_EQ(flacRun_.exitStatus, 0);
  EXPECT_EQ(flacRun_.err, "");
  EXPECT_NE(flacRun_.out.find("File size 80000044 bytes"), std::string::npos);
  EXPECT_EQ(withoutSeconds(flacRun_.out), withoutSeconds(waveRun_.out));
  EXPECT_EQ(readFile(*flacDir_ / "log.txt"), readFile(*waveDir_ / "log.txt"));
  EXPECT_EQ(filesIn(*flacDir_),
            (std::vector<std::string>{"demo.flac", "demo_fixed.flac", "log.txt"}));
}

TEST_F(FlacDemo, CopyHoldsTheRepairedAudioWithItsOwnSignature) {
  const std::string fixedWave = readFile(*waveDir_ / "demo_fixed.wav");
  const DecodedFlac copy = decodeFlac(readFile(*flacDir_ / "demo_fixed.flac"));
  // ok: decoded cleanly and the audio matches STREAMINFO's MD5 signature.
  ASSERT_TRUE(copy.ok);
  EXPECT_EQ(copy.streamInfo.total_samples, kDemoFrames);
  EXPECT_TRUE(copy.samples == fixedWave.substr(kCanonicalHeaderBytes));
  EXPECT_NE(fixedWave, readFile(*waveDir_ / "demo.wav"));  // there were repairs
}

TEST_F(FlacDemo, CopyChangesOnlyWhatTheRepairChanged) {
  const std::string copy = readFile(*flacDir_ / "demo_fixed.flac");
  const std::vector<RawFlacBlock> in = flacBlocks(input_);
  const std::vector<RawFlacBlock> out = flacBlocks(copy);
  ASSERT_EQ(in.size(), 9u);  // STREAMINFO and the eight above
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(flacFirstFrame(copy), flacFirstFrame(input_));
  for (std::size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].type, in[i].type);
    EXPECT_EQ(out[i].last, in[i].last);
    if (in[i].type == FLAC__METADATA_TYPE_STREAMINFO) {
      // Block sizes, rate, channels and bits as they were.
      EXPECT_EQ(out[i].body.substr(0, 4), in[i].body.substr(0, 4));
      EXPECT_EQ(out[i].body.substr(10, 3), in[i].body.substr(10, 3));
    } else if (in[i].type == FLAC__METADATA_TYPE_SEEKTABLE) {
      EXPECT_EQ(out[i].body.size(), in[i].body.size());
    } else {
      EXPECT_TRUE(out[i].body == in[i].body);
    }
  }

  // A frame is copied as it was unless the WAVE run repaired a sample of it.
  const std::string repaired = readFile(*waveDir_ / "demo_fixed.wav").substr(kCanonicalHeaderBytes);
  const std::string damaged = readFile(*waveDir_ / "demo.wav").substr(kCanonicalHeaderBytes);
  const std::vector<FlacFrameSpan> before = flacFrames(input_), after = flacFrames(copy);
  ASSERT_EQ(after.size(), before.size());
  std::size_t encoded = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::size_t at = 4 * before[i].firstSample, length = 4 * std::size_t{before[i].blockSize};
    if (repaired.compare(at, length, damaged, at, length) != 0) {
      ++encoded;
      continue;
    }
    EXPECT_TRUE(copy.compare(after[i].offset, after[i].length, input_, before[i].offset,
                             before[i].length) == 0)
        << "frame " << i;
  }
  EXPECT_GT(encoded, 0u);
  EXPECT_LT(encoded, before.size() / 10);
}

namespace {

std::string smallFlac(const FlacOptions& options, std::uint64_t frames = 1000) {
  return encodeFlac(options, frames,
                    [&](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
                      for (std::uint32_t i = 0; i < count * options.channels; ++i)
                        out[i] = static_cast<std::int32_t>((first * 7 + i * 13) % 2000) - 1000;
                    });
}

FlacOptions withFormat(unsigned channels, unsigned bits, unsigned rate) {
  FlacOptions options;
  options.channels = channels;
  options.bitsPerSample = bits;
  options.sampleRate = rate;
  return options;
}

// A silent rip of "Keep Watch Of Mirrors" length, which libFLAC makes small.
constexpr std::uint32_t kMirrorsFrames = 20'000'000;
const std::string& silentMirrors() {
  static const std::string file = [] {
    const std::string wave = silentWave(kMirrorsFrames);
    return encodeFlac(FlacOptions{}, kMirrorsFrames, waveSamples(wave));
  }();
  return file;
}

const std::string kDamaged = "FLAC file rip.flac is damaged: ";

}  // namespace

TEST(FlacInput, BadFilesEndTheRunWithOneLineAndLeaveNothing) {
  const struct {
    const char* what;
    std::function<std::string()> make;
    std::string message;
    std::string err = "";  // standard error: the field that is not CD audio's
  } cases[] = {
      {"24-bit", [] { return smallFlac(withFormat(2, 24, 44100)); }, "No valid CD audio data!",
       "bitmend: rip.flac: 24 bits a sample; CD audio has 16 bits\n"},
      {"mono", [] { return smallFlac(withFormat(1, 16, 44100)); }, "No valid CD audio data!",
       "bitmend: rip.flac: 1 channel; CD audio has 2 channels\n"},
      {"48 kHz", [] { return smallFlac(withFormat(2, 16, 48000)); }, "No valid CD audio data!",
       "bitmend: rip.flac: 48000 Hz; CD audio is 44100 Hz\n"},
      {"garbage after the marker",
       [] {
         std::string file = "fLaC";
         for (int i = 0; i < 2000; ++i) file += static_cast<char>(i * 37);
         return file;
       },
       kDamaged + "its STREAMINFO is not 34 bytes long"},
      // The marker past the first 36 bytes, as the file's last four.
      {"an ID3 tag and the marker alone",
       [] {
         return std::string("ID3\x04\x00\x00\x00\x00\x00\x1e", 10) + std::string(30, 'T') + "fLaC";
       },
       kDamaged + "it ends inside its metadata"},
      {"cut inside a metadata block",
       [] {
         FlacOptions options;
         FLAC__StreamMetadata* tags = vorbisComment({"TITLE=cut short"});
         options.metadata = {tags};
         std::string file = smallFlac(options);
         FLAC__metadata_object_delete(tags);
         return file.substr(0, 4 + 38 + 4 + 10);
       },
       kDamaged + "it ends inside its metadata"},
      // The last block's header is the file's last four bytes: the
      // metadata is whole, and the frames are what is missing.
      {"the metadata, and no frames",
       [] {
         const std::string& file = silentMirrors();
         std::vector<RawFlacBlock> blocks = flacBlocks(file);
         blocks.push_back(RawFlacBlock{FLAC__METADATA_TYPE_PADDING, true, ""});
         const std::string whole = withMetadata(file, blocks);
         return whole.substr(0, flacFirstFrame(whole));
       },
       kDamaged + "it ends before its last sample"},
      // STREAMINFO must come first: a block of its size in front of it is
      // no STREAMINFO, whatever a reader that takes the first 34 bytes
      // would make of it.
      {"a 34-byte APPLICATION block before STREAMINFO",
       [] {
         const std::string file = smallFlac(FlacOptions{});
         std::vector<RawFlacBlock> blocks = flacBlocks(file);
         blocks.insert(blocks.begin(), RawFlacBlock{2, false, "bmnd" + std::string(30, '\x01')});
         return withMetadata(file, blocks);
       },
       kDamaged + "its first block is not STREAMINFO"},
      {"an APPLICATION block shorter than its id",
       [] {
         const std::string file = smallFlac(FlacOptions{});
         std::vector<RawFlacBlock> blocks = flacBlocks(file);
         blocks.insert(blocks.begin() + 1, RawFlacBlock{2, false, "bmn"});
         return withMetadata(file, blocks);
       },
       kDamaged + "an APPLICATION block is too short to hold its id"},
      {"cut inside a frame",
       [] {
         const std::string& file = silentMirrors();
         return file.substr(0, file.size() / 2 + 3);
       },
       kDamaged + "it ends inside a frame"},
      {"the last frame's CRC missing",
       [] {
         const std::string& file = silentMirrors();
         return file.substr(0, file.size() - 2);
       },
       kDamaged + "it ends inside a frame"},
      {"a byte of the last frame flipped",
       [] {
         std::string file = silentMirrors();
         file.back() = static_cast<char>(file.back() ^ 0x5a);  // in its CRC
         return file;
       },
       kDamaged + "a frame's CRC does not match"},
      {"MD5 signature altered",
       [] {
         std::string file = silentMirrors();
         file[4 + 4 + 18] ^= 1;  // the signature's first byte
         return file;
       },
       kDamaged + "MD5 signature does not match"},
      {"MD5 signature's last byte altered",
       [] {
         std::string file = silentMirrors();
         file[4 + 4 + 18 + 15] ^= 1;
         return file;
       },
       kDamaged + "MD5 signature does not match"},
      {"an MD5 signature of zeros but its last byte",
       [] {
         std::string file = silentMirrors();
         std::memset(file.data() + 4 + 4 + 18, 0, 15);
         return file;
       },
       kDamaged + "MD5 signature does not match"},
      {"fewer frames than STREAMINFO says",
       [] {
         std::string file = silentMirrors();
         setTotalSamples(file, kMirrorsFrames + 4096);
         file[4 + 4 + 18] = 0;  // no signature, so the count is what fails
         std::memset(file.data() + 4 + 4 + 18, 0, 16);
         return file;
       },
       kDamaged + "it ends before its last sample"},
      {"counted size of no track",
       [] {
         FlacOptions options;
         options.unknownLength = true;
         return smallFlac(options);
       },
       "File does not seem to be from CD Vandrel 2!"},
      {"STREAMINFO size of no track, no frames read",
       [] {
         std::string file = smallFlac(FlacOptions{});
         setTotalSamples(file, 23'750'000);  // 95,000,044 bytes as WAVE
         return file.substr(0, flacFirstFrame(file));
       },
       "File does not seem to be from CD Vandrel 2!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("flac-bad");
    writeFile(dir / "rip.flac", c.make());
    const RunResult r = bitmend(dir, "rip.flac");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + c.message + "\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"rip.flac"});
  }
}

TEST(FlacInput, CleanTrackVerdictRestsOnStreamInfoAlone) {
  // STREAMINFO claims "Low Tide" length; the frames are cut off, so a run
  // that decoded them would fail.
  std::string file = smallFlac(FlacOptions{});
  setTotalSamples(file, 26'750'000);  // 107,000,044 bytes as WAVE
  TempDir dir("flac-verdict");
  writeFile(dir / "rip.flac", file.substr(0, flacFirstFrame(file)));
  const RunResult r = bitmend(dir, "rip.flac");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kBanner +
                       "File size 107000044 bytes, length 10:6.575989 minutes\n"
                       "Low Tide does not have any incorrect samples!\n");
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"rip.flac"});
  if (!kSanitizedBuild) {
    EXPECT_LT(r.maxRssKiB, 16 * 1024);
  }
}

TEST(FlacInput, UnknownLengthIsCountedAndRepairedAsItsWave) {
  FlacOptions options;
  options.unknownLength = true;
  const std::string wave = silentWave(kMirrorsFrames);
  TempDir dir("flac-unknown");
  writeFile(dir / "rip.flac", encodeFlac(options, kMirrorsFrames, waveSamples(wave)));
  const RunResult r = bitmend(dir, "rip.flac");
  EXPECT_EQ(r.exitStatus, 0);
  const std::string start = kBanner +
                            "File size 80000044 bytes, length 7:33.514740 minutes\n"
                            "File treated as: Keep Watch Of Mirrors\n";
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  const DecodedFlac copy = decodeFlac(readFile(dir / "rip_fixed.flac"));
  ASSERT_TRUE(copy.ok);
  EXPECT_EQ(copy.streamInfo.total_samples, kMirrorsFrames);  // the true count
  EXPECT_TRUE(copy.samples == wave.substr(kCanonicalHeaderBytes));
}

TEST(FlacInput, Id3TagInFrontIsCarriedInFrontOfTheCopy) {
  // "ID3", version 4.0, no flags, a 20-byte body as four 7-bit bytes.
  std::string tag = std::string("ID3\x04\x00\x00\x00\x00\x00\x14", 10) + std::string(20, 'T');
  TempDir dir("flac-id3");
  writeFile(dir / "rip.flac", tag + silentMirrors());
  const RunResult r = bitmend(dir, "rip.flac");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("Writing fixed file...\n"), std::string::npos);
  const std::string copy = readFile(dir / "rip_fixed.flac");
  EXPECT_EQ(copy.substr(0, tag.size() + 4), tag + "fLaC");
  const DecodedFlac decoded = decodeFlac(copy);
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.streamInfo.total_samples, kMirrorsFrames);
}

TEST(FlacInput, FullDiskKeepsTheOlderCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir dir("flac-fulldisk");
  if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=5m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // 3 MB of padding, which the copy keeps: the input fits, input and copy
  // together do not.
  FLAC__StreamMetadata* room = padding(3'000'000);
  FlacOptions options;
  options.metadata = {room};
  const std::string wave = silentWave(kMirrorsFrames);
  writeFile(dir / "rip.flac", encodeFlac(options, kMirrorsFrames, waveSamples(wave)));
  FLAC__metadata_object_delete(room);
  writeFile(dir / "rip_fixed.flac", "an older copy");
  const RunResult r = bitmend(dir, "rip.flac");
  const std::string older = readFile(dir / "rip_fixed.flac");
  const std::vector<std::string> files = filesIn(dir);
  ::umount(dir.path().c_str());

  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.out.find("Writing fixed file...\nERROR writing new file!\n"), std::string::npos);
  EXPECT_EQ(older, "an older copy");
  EXPECT_EQ(files, (std::vector<std::string>{"log.txt", "rip.flac", "rip_fixed.flac"}));
}

// Streams crafted to make the pieces of a shared decode claim each other's
// samples: the frame region of a noisy 625,000-sample stream repeated
// eight times, or its halves swapped, each under a STREAMINFO that claims a
// "Keep Watch Of Mirrors" rip and has no signature. Refused as damaged,
// with nothing else said (a sanitizer's report would be).
TEST(FlacInput, CraftedFrameRegionsAreRefusedAsDamaged) {
  const std::string file = encodeFlac(
      FlacOptions{}, 625'000, [](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
        for (std::uint32_t i = 0; i < 2 * count; ++i) {
          std::uint64_t n = (first * 2 + i) * 0x9e3779b97f4a7c15u;
          n = (n ^ (n >> 30)) * 0xbf58476d1ce4e5b9u;
          out[i] = static_cast<std::int32_t>((n ^ (n >> 27)) & 0x7fff) - 0x4000;
        }
      });
  const std::size_t framesAt = flacFirstFrame(file);
  const std::vector<FlacFrameSpan> spans = flacFrames(file);
  const std::size_t half = spans[spans.size() / 2].offset;
  std::string head = file.substr(0, framesAt);
  setTotalSamples(head, kMirrorsFrames);
  std::memset(head.data() + 4 + 4 + 18, 0, 16);
  std::string repeated = head;
  for (int i = 0; i < 8; ++i) repeated += file.substr(framesAt);
  const std::string swapped = head + file.substr(half) + file.substr(framesAt, half - framesAt);
  const std::string* const crafts[] = {&repeated, &swapped};
  for (const std::string* crafted : crafts) {
    SCOPED_TRACE(crafted == &repeated ? "repeated" : "swapped");
    TempDir dir("flac-crafted");
    writeFile(dir / "rip.flac", *crafted);
    const RunResult r = bitmend(dir, "rip.flac");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + kDamaged + "its frames repeat, overlap or run backwards\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"rip.flac"});
  }
}
