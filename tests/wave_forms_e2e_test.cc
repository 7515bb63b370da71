// The built program on the forms of WAVE that converters write besides the
// canonical one, and on the raw images a sheet names as BINARY or MOTOROLA:
// each is repaired as the same audio in the plain form is (the same report,
// the same log, the same repaired samples), and its copy is in its own form
// with every byte outside the samples as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/disc_fixture.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace {

constexpr std::size_t kHeader = 44;

// The disc: a second of murmur, "Keep Watch Of Mirrors" (75,264,044 bytes as
// its own rip), two seconds of murmur. Drops in each; only Mirrors' inside
// its edges are repaired, so a track cut a frame off or a sample read in the
// wrong byte order shows in the log.
constexpr std::uint32_t kMirrorsFrames = 32'000 * kFramesPerCdFrame;

DiscLayout formsDisc() {
  constexpr std::uint32_t second = kFramesPerSecond;
  DiscLayout disc;
  disc.tracks = {{1, 0, {}}, {2, second, {}}, {3, second + kMirrorsFrames, {}}};
  disc.frames = second + kMirrorsFrames + 2 * second;
  return disc;
}

std::string formsImage(const DiscLayout& disc) {
  std::string image = silentWave(disc.frames);
  fillQuietMurmur(image, 0, disc.end(0));
  writeDrops(image, 0, {{20'000, 1}});
  writeDrops(image, disc.tracks[1].index01,
             {{0, 1}, {3, 1}, {1'000'000, 0}, {10'000'000, 1}, {kMirrorsFrames - 4, 0}});
  fillQuietMurmur(image, disc.tracks[2].index01, disc.frames);
  writeDrops(image, disc.tracks[2].index01, {{3'000, 0}});
  return image;
}

// The samples with the two bytes of each swapped: big-endian from
// little-endian and back.
std::string swapped(std::string samples) {
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
  return samples;
}

// A run in a fresh directory of its own, with what it wrote.
struct FormRun {
  RunResult result;
  std::string log;
  std::vector<std::string> entries;
};

FormRun runIn(const TempDir& dir, const std::string& name) {
  FormRun run;
  run.result = runProgram(BITMEND_BINARY, {name}, dir.path());
  run.log = readFile(dir / "log.txt");
  run.entries = sortedEntries(dir.path());
  return run;
}

// The same file in some other form: what stands before and after its
// samples, and the samples' byte order.
struct Form {
  const char* what;
  std::string head, tail;
  bool bigEndian = false;
  std::string file(const std::string& samples) const {
    return head + (bigEndian ? swapped(samples) : samples) + tail;
  }
};

// The plain forms' runs once: the Mirrors rip cut from the disc, and the
// disc as a canonical WAVE beside its sheet. Every other form is compared
// against them.
class WaveForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    disc_ = formsDisc();
    image_ = formsImage(disc_);
    const std::string rip = trackRip(image_, disc_.tracks[1].index01, disc_.end(1));
    ripSamples_ = new std::string(rip.substr(kHeader));

    plainRipDir_ = new TempDir("forms-plain-rip");
    writeFile(*plainRipDir_ / "rip.wav", rip);
    plainRip_ = runIn(*plainRipDir_, "rip.wav");
    plainRipCopy_ = readFile(*plainRipDir_ / "rip_fixed.wav");

    plainDiscDir_ = new TempDir("forms-plain-disc");
    writeFile(*plainDiscDir_ / "disc.wav", image_);
    writeFile(*plainDiscDir_ / "disc.cue", sheet("disc.wav", "WAVE"));
    plainDisc_ = runIn(*plainDiscDir_, "disc.cue");
    plainDiscCopy_ = readFile(*plainDiscDir_ / "disc_fixed.wav");
  }
  static void TearDownTestSuite() {
    delete plainRipDir_;
    delete plainDiscDir_;
    delete ripSamples_;
    std::string().swap(image_);
    std::string().swap(plainRipCopy_);
    std::string().swap(plainDiscCopy_);
  }

  // The disc's sheet naming `file` (quoted) as `type`.
  static std::string sheet(const std::string& file, const std::string& type) {
    std::string text = discCueSheet(disc_, "\"" + file + "\"");
    const std::string line = "\"" + file + "\" WAVE";
    return text.replace(text.find(line), line.size(), "\"" + file + "\" " + type);
  }

  // The same report, log and exit status as the plain form's run; no word
  // on standard error.
  static void expectAsPlain(const FormRun& run, const FormRun& plain) {
    ASSERT_EQ(plain.result.exitStatus, 0) << plain.result.out << plain.result.err;
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(maskSeconds(run.result.out), maskSeconds(plain.result.out));
    EXPECT_EQ(run.log, plain.log);
  }

  static DiscLayout disc_;
  static std::string image_;
  static std::string* ripSamples_;
  static TempDir *plainRipDir_, *plainDiscDir_;
  static FormRun plainRip_, plainDisc_;
  static std::string plainRipCopy_, plainDiscCopy_;
};

DiscLayout WaveForms::disc_;
std::string WaveForms::image_;
std::string* WaveForms::ripSamples_ = nullptr;
TempDir* WaveForms::plainRipDir_ = nullptr;
TempDir* WaveForms::plainDiscDir_ = nullptr;
FormRun WaveForms::plainRip_;
FormRun WaveForms::plainDisc_;
std::string WaveForms::plainRipCopy_;
std::string WaveForms::plainDiscCopy_;

Form waveForm(const char* what, const ChunkedWave& wave) {
  return {what, wave.head, wave.tail};
}

// "disc_fixed.bin" for "disc.bin": the copy keeps the file's type.
std::string fixedName(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  return file.substr(0, dot) + "_fixed" + file.substr(dot);
}

}  // namespace

// The fixture: the plain rip gets repairs, and they are the ones inside the
// track's edges.
TEST_F(WaveForms, ThePlainRipIsRepairedInsideItsEdges) {
  ASSERT_EQ(plainRip_.result.exitStatus, 0) << plainRip_.result.out << plainRip_.result.err;
  EXPECT_NE(plainRip_.result.out.find("File treated as: Keep Watch Of Mirrors"), std::string::npos);
  EXPECT_NE(plainRip_.result.out.find("4 samples fixed\n"), std::string::npos)
      << plainRip_.result.out;
  EXPECT_EQ(plainDisc_.log, "disc.cue, track 02:\n" + plainRip_.log);
}

// A rip as ffmpeg writes it with a channel layout (WAVE_FORMAT_EXTENSIBLE)
// or with -rf64 always: the plain rip's run, and a copy in its own form.
TEST_F(WaveForms, ExtensibleAndRf64RipsAreRepairedAsThePlainRip) {
  const auto dataSize = static_cast<std::uint32_t>(ripSamples_->size());
  const std::string extensible = extensibleFormatChunk(), list = ffmpegListChunk();
  const std::string tag = waveChunk("id3 ", "ID3\x03\x00\x00\x00\x00\x00\x01\x00");
  const Form forms[] = {
      waveForm("extensible, with ffmpeg's LIST", chunkedWave(extensible + list, dataSize)),
      waveForm("extensible alone", chunkedWave(extensibleFormatChunk(0x3F), dataSize)),
      waveForm("RF64, with ffmpeg's LIST", rf64Wave(cdFormatChunk() + list, dataSize)),
      waveForm("RF64, extensible, a tag after", rf64Wave(extensible, dataSize, tag)),
  };
  const std::string repaired = plainRipCopy_.substr(kHeader);
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    TempDir dir("forms-rip");
    writeFile(dir / "rip.wav", form.file(*ripSamples_));
    const FormRun run = runIn(dir, "rip.wav");
    expectAsPlain(run, plainRip_);
    EXPECT_EQ(run.entries, plainRip_.entries);
    EXPECT_TRUE(readFile(dir / "rip_fixed.wav") == form.file(repaired));
  }
}

// A disc image in each form beside its sheet: the plain image's run, and
// copies in the image's own form, byte order and type, the sheet's copy
// naming it.
TEST_F(WaveForms, DiscImagesInEveryFormAreRepairedAsThePlainImage) {
  const std::string samples = image_.substr(kHeader);
  const auto dataSize = static_cast<std::uint32_t>(samples.size());
  const struct {
    Form form;
    const char* file;
    const char* type;
  } cases[] = {
      // cdrdao's and ImgBurn's: no header. A frame cut off by the end of the
      // file is no sample and is kept.
      {{"BINARY", "", "\x01\x02", false}, "disc.bin", "BINARY"},
      {{"MOTOROLA", "", "", true}, "disc.bin", "MOTOROLA"},
      {waveForm("extensible", chunkedWave(extensibleFormatChunk() + ffmpegListChunk(), dataSize)),
       "disc.wav", "WAVE"},
      {waveForm("RF64", rf64Wave(cdFormatChunk() + ffmpegListChunk(), dataSize)), "disc.wav",
       "WAVE"},
  };
  const std::string repaired = plainDiscCopy_.substr(kHeader);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form.what);
    TempDir dir("forms-disc");
    const std::string file = c.file, copy = fixedName(file);
    writeFile(dir / file, c.form.file(samples));
    writeFile(dir / "disc.cue", sheet(file, c.type));
    const FormRun run = runIn(dir, "disc.cue");
    expectAsPlain(run, plainDisc_);
    EXPECT_TRUE(readFile(dir / copy) == c.form.file(repaired));
    EXPECT_EQ(readFile(dir / "disc_fixed.cue"), sheet(copy, c.type));
    std::vector<std::string> entries = {"disc.cue", file, "disc_fixed.cue", copy, "log.txt"};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(run.entries, entries);
  }
}
