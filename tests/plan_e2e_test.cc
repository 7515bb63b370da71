// Runs of the built program over mixes of rips, sheets, disc images and
// what earlier runs left: each named file read once for what it is, and no
// file named, read through a sheet or written by the run replaced by
// another write of the same run.
#include <FLAC/metadata.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/disc_fixture.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";
constexpr std::size_t kHeader = 44;

// Three seconds of murmur as a WAVE, of no track's size.
std::string shortWave() {
  std::string wave = silentWave(3 * kFramesPerSecond);
  fillQuietMurmur(wave, 0, 3 * kFramesPerSecond);
  return wave;
}

// A disc of two tracks: a second of murmur, of no known size, then Keep
// Watch Of Mirrors, silent but for one drop; the whole image is of no
// track's size.
constexpr std::uint32_t kMirrorsFrames = 35'620 * kFramesPerCdFrame;

DiscLayout twoTrackDisc() {
  DiscLayout disc;
  disc.tracks = {{1, 0, {}}, {2, kFramesPerSecond, {}}};
  disc.frames = kFramesPerSecond + kMirrorsFrames;
  return disc;
}

std::string twoTrackImage(const DiscLayout& disc) {
  std::string image = silentWave(disc.frames);
  fillQuietMurmur(image, 0, disc.tracks[1].index01);
  writeDrops(image, disc.tracks[1].index01, {{1'000'000, 1}});
  return image;
}

// A silent Mirrors rip (sparse) with one drop, or Low Tide's size with none.
void writeRip(const fs::path& path, bool scanned) {
  if (scanned) {
    writeMirrorsRip(path, {{5'000'000, 1}});
    return;
  }
  const std::vector<std::uint8_t> header = canonicalHeader(26'750'000);
  writeFile(path, std::string(header.begin(), header.end()));
  fs::resize_file(path, kHeader + 4 * std::uint64_t{26'750'000});
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// a.cue names b.cue, which names a.cue back: the second meeting is refused
// at its line, and the run goes on with what else the sheets name.
TEST(RunPlan, SheetsThatNameEachOtherAreRefusedWhereTheyMeetAgain) {
  TempDir dir("plan-cycle");
  writeFile(dir / "x.wav", shortWave());
  writeFile(dir / "y.wav", shortWave());
  writeFile(dir / "a.cue",
            "FILE \"b.cue\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "FILE \"x.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  writeFile(dir / "b.cue",
            "FILE \"a.cue\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "FILE \"y.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  const std::vector<std::string> before = sortedEntries(dir.path());
  const RunResult r = runProgram(BITMEND_BINARY, {"a.cue"}, dir.path());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, kBanner +
                       "b.cue:\nCue sheet b.cue, line 1: FILE names a.cue, a cue sheet this one is "
                       "read through\n\nx.wav:\n"
                       "Track 02 does not seem to be from CD Vandrel 2: left as it is.\n");
  EXPECT_EQ(sortedEntries(dir.path()), before);
}

// Files the user named, or that a named sheet reads, are never the place
// of a write: the job that would write there is refused before anything
// is scanned, and the file stays as it was.
TEST(RunPlan, NoWriteLandsOnAFileTheRunReads) {
  TempDir dir("plan-named");
  const DiscLayout disc = twoTrackDisc();
  const std::string image = shortWave();
  writeFile(dir / "disc.wav", image);
  writeFile(dir / "disc.cue", discCueSheet({{{1, 0, {}}}, 3 * kFramesPerSecond}, "\"disc.wav\""));
  // The user's own sheet in the place of disc.cue's copy.
  const std::string own =
      "REM mine\nFILE \"other.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  writeFile(dir / "disc_fixed.cue", own);
  writeFile(dir / "other.wav", shortWave());
  // A rip that is a link to the copy its name gives.
  writeFile(dir / "a_fixed.wav", shortWave());
  fs::create_symlink("a_fixed.wav", dir / "a.wav");
  // Two sheets whose images have one name in two folders.
  fs::create_directories(dir / "x");
  fs::create_directories(dir / "y");
  writeFile(dir / "x" / "image.wav", image);
  writeFile(dir / "y" / "image.wav", image);
  const std::string oneTrack = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  writeFile(dir / "x.cue", "FILE \"x/image.wav\" WAVE\n" + oneTrack);
  writeFile(dir / "y.cue", "FILE \"y/image.wav\" WAVE\n" + oneTrack);
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> lines;  // in the report, in this order
  } cases[] = {
      {{"disc.cue", "disc_fixed.cue"},
       {"disc.cue:\nDisc image disc.cue refused: its copy disc_fixed.cue would replace the named "
        "file disc_fixed.cue!\n"}},
      {{"a.wav"}, {"Rip a.wav refused: its copy a_fixed.wav would replace the named rip a.wav!\n"}},
      {{"x.cue", "y.cue"},
       {"x.cue:\nx.cue, track 01:\n",
        "y.cue:\nDisc image y.cue refused: its copy image_fixed.wav would replace the copy of "
        "x.cue!\n"}},
      // s.cue writes disc_fixed.wav and s_fixed.cue, never s_fixed.wav.
      {{"s.cue", "s_fixed.wav"}, {"s.cue:\ns.cue, track 01:\n", "s_fixed.wav:\nFile does not"}},
  };
  writeFile(dir / "s.cue", "FILE \"disc.wav\" WAVE\n" + oneTrack);
  writeFile(dir / "s_fixed.wav", shortWave());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front());
    const RunResult r = runProgram(BITMEND_BINARY, c.names, dir.path());
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = r.out.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << "\nin:\n" << r.out;
    }
    EXPECT_EQ(r.exitStatus, 1) << r.out;
  }
  EXPECT_EQ(readFile(dir / "disc_fixed.cue"), own);
  EXPECT_EQ(readFile(dir / "a_fixed.wav"), shortWave());
  EXPECT_TRUE(fs::is_symlink(dir / "a.wav"));
  EXPECT_FALSE(fs::exists(dir / "disc_fixed_fixed.wav"));
}

// log.txt is written last: a rip named log.txt, or a log.txt that leads to
// a named rip, is run but never replaced by the log, and the run says so.
TEST(RunPlan, LogTxtNeverReplacesARip) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "log.txt a link to the rip" : "the rip named log.txt");
    TempDir dir("plan-log");
    const fs::path rip = dir / (link ? "rip.wav" : "log.txt");
    writeRip(rip, !kSanitizedBuild);
    if (link) fs::create_symlink("rip.wav", dir / "log.txt");
    const std::string before = readFile(rip);
    const RunResult r = runProgram(BITMEND_BINARY, {link ? "rip.wav" : "log.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_TRUE(readFile(rip) == before);
    if (!kSanitizedBuild) {
      EXPECT_EQ(r.err, "bitmend: cannot write log.txt: it would replace the named file " +
                           std::string(link ? "rip.wav" : "log.txt") + "\n");
      EXPECT_TRUE(fs::exists(dir / (link ? "rip_fixed.wav" : "log_fixed.wav")));
    }
  }
}

// What a ripper leaves beside the rips is told as what it is, never
// refused for a copy's name it would never get.
TEST(RunPlan, FilesThatAreNoAudioGetTheirOwnMessage) {
  TempDir dir("plan-ripper");
  writeRip(dir / "a.wav", false);
  writeFile(dir / "a.log", "Exact Audio Copy V1.0\n");
  writeFile(dir / "a.jpg", "\xFF\xD8\xFF\xE0 JFIF");
  const RunResult r = runProgram(BITMEND_BINARY, {"a.jpg", "a.log", "a.wav"}, dir.path());
  EXPECT_EQ(r.out, kBanner + "a.jpg:\nNot a WAVE file!\n\na.log:\nNot a WAVE file!\n\na.wav:\n" +
                       "File size 107000044 bytes, length 10:6.575989 minutes\n" +
                       "Low Tide does not have any incorrect samples!\n");
  EXPECT_EQ(r.exitStatus, 1);
}

// A folder with a disc image and its sheet, run whole twice: the image is
// run once, through its sheet, and the second run takes the copies and the
// log the first wrote for what they are and makes them again the same.
class RunPlanRerun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    disc_ = twoTrackDisc();
    image_ = twoTrackImage(disc_);
  }
  static void TearDownTestSuite() { std::string().swap(image_); }
  static DiscLayout disc_;
  static std::string image_;
};
DiscLayout RunPlanRerun::disc_;
std::string RunPlanRerun::image_;

TEST_F(RunPlanRerun, AWaveImageAndItsSheetRunTwiceGiveTheSameCopiesAndLog) {
  TempDir dir("plan-rerun-wave");
  writeFile(dir / "image.wav", image_);
  writeFile(dir / "image.cue", discCueSheet(disc_, "\"image.wav\""));
  const RunResult first = runProgram(BITMEND_BINARY, {"image.cue", "image.wav"}, dir.path());
  EXPECT_EQ(first.exitStatus, 0) << first.out;
  EXPECT_TRUE(has(first.out, "image.wav:\nFile is run through the cue sheet image.cue.\n"));
  EXPECT_TRUE(has(first.out, "1 samples fixed\n"));
  const std::string copy = readFile(dir / "image_fixed.wav");
  const std::string sheetCopy = readFile(dir / "image_fixed.cue");
  const std::string log = readFile(dir / "log.txt");
  const std::vector<std::string> entries = sortedEntries(dir.path());
  EXPECT_EQ(entries, (std::vector<std::string>{"image.cue", "image.wav", "image_fixed.cue",
                                               "image_fixed.wav", "log.txt"}));

  const RunResult again = runProgram(BITMEND_BINARY, entries, dir.path());
  EXPECT_EQ(again.exitStatus, 0) << again.out;
  EXPECT_TRUE(has(again.out,
                  "image_fixed.cue:\nFile is an earlier repaired copy of image.cue: "
                  "not scanned.\n"));
  EXPECT_TRUE(has(again.out,
                  "image_fixed.wav:\nFile is an earlier repaired copy of image.wav: "
                  "not scanned.\n"));
  EXPECT_TRUE(has(again.out, "log.txt:\nFile is the log.txt of an earlier run: not scanned.\n"));
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(readFile(dir / "image_fixed.wav") == copy);
  EXPECT_EQ(readFile(dir / "image_fixed.cue"), sheetCopy);
  EXPECT_EQ(readFile(dir / "log.txt"), log);
  EXPECT_EQ(sortedEntries(dir.path()), entries);

  // The sheet's copy named alone is run, with a word that it is a copy.
  const RunResult copyAlone = runProgram(BITMEND_BINARY, {"image_fixed.cue"}, dir.path());
  EXPECT_EQ(copyAlone.err,
            "bitmend: image_fixed.cue looks like a repaired copy of image.cue; "
            "repairing it again can change samples that are right\n");
}

// A copy keeps every byte of its image but the samples, in the image's own
// form; run again, the copy of an image of any form is taken for its copy.
TEST_F(RunPlanRerun, AnImageOfEachFormRunTwiceHasItsCopyTakenForItsCopy) {
  const std::string samples = image_.substr(44);
  std::string swapped = samples;
  for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  const auto wave = [&](const ChunkedWave& form) { return form.head + samples + form.tail; };
  const auto size = static_cast<std::uint32_t>(samples.size());
  const std::string id3 = waveChunk("id3 ", std::string("ID3\x04\0\0\0\0\0\0", 10));
  const struct {
    const char* what;
    std::string file, type, bytes;
  } cases[] = {
      {"chunks around the samples", "image.wav", "WAVE",
       wave(chunkedWave(cdFormatChunk() + ffmpegListChunk(), size, id3))},
      {"extensible", "image.wav", "WAVE", wave(chunkedWave(extensibleFormatChunk(), size))},
      {"RF64", "image.wav", "WAVE", wave(rf64Wave(cdFormatChunk(), size, ""))},
      {"raw", "image.bin", "BINARY", samples + "\x01"},
      {"raw, big-endian", "image.img", "MOTOROLA", swapped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("plan-rerun-forms");
    writeFile(dir / c.file, c.bytes);
    std::string sheet = discCueSheet(disc_, "\"" + c.file + "\"");
    sheet.replace(sheet.find("\" WAVE") + 2, 4, c.type);
    writeFile(dir / "image.cue", sheet);
    const RunResult first = runProgram(BITMEND_BINARY, {"image.cue"}, dir.path());
    ASSERT_EQ(first.exitStatus, 0) << first.out << "\n" << first.err;
    const std::string copyName =
        fs::path(c.file).stem().string() + "_fixed" + fs::path(c.file).extension().string();
    const std::string copy = readFile(dir / copyName);
    ASSERT_EQ(copy.size(), c.bytes.size());
    const std::vector<std::string> entries = sortedEntries(dir.path());

    const RunResult again = runProgram(BITMEND_BINARY, entries, dir.path());
    EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
    EXPECT_TRUE(has(again.out, copyName + ":\nFile is an earlier repaired copy of " + c.file +
                                   ": not scanned.\n"))
        << again.out;
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(readFile(dir / copyName) == copy);
    EXPECT_EQ(sortedEntries(dir.path()), entries);
  }
}

TEST_F(RunPlanRerun, AFlacImageHoldingItsSheetRunTwiceGivesTheSameCopy) {
  TempDir dir("plan-rerun-flac");
  FlacOptions options;
  options.metadata = {discCueSheetBlock(disc_)};
  writeFile(dir / "image.flac", encodeFlac(options, disc_.frames, waveSamples(image_)));
  for (FLAC__StreamMetadata* block : options.metadata) FLAC__metadata_object_delete(block);
  const RunResult first = runProgram(BITMEND_BINARY, {"image.flac"}, dir.path());
  EXPECT_EQ(first.exitStatus, 0) << first.out;
  const std::string copy = readFile(dir / "image_fixed.flac");
  const RunResult again =
      runProgram(BITMEND_BINARY, {"image.flac", "image_fixed.flac"}, dir.path());
  EXPECT_EQ(again.exitStatus, 0) << again.out;
  EXPECT_TRUE(has(again.out,
                  "image_fixed.flac:\nFile is an earlier repaired copy of image.flac: "
                  "not scanned.\n"));
  EXPECT_TRUE(readFile(dir / "image_fixed.flac") == copy);
  EXPECT_FALSE(fs::exists(dir / "image_fixed_fixed.flac"));
}

// The image's copy and the sheet's are both complete before either is in
// place: when the sheet's cannot be put in place, the older image copy
// stays, and no temporary is left.
TEST_F(RunPlanRerun, ADiscWhoseSheetCopyFailsReplacesNoCopy) {
  TempDir dir("plan-commit");
  writeFile(dir / "image.wav", image_);
  writeFile(dir / "image.cue", discCueSheet(disc_, "\"image.wav\""));
  writeFile(dir / "image_fixed.wav", "an older copy");
  fs::create_directory(dir / "image_fixed.cue");
  const RunResult r = runProgram(BITMEND_BINARY, {"image.cue"}, dir.path());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(has(r.out, "Writing fixed file...\nERROR writing new file!\n")) << r.out;
  EXPECT_TRUE(has(r.err, "bitmend: cannot write image_fixed.cue: ")) << r.err;
  EXPECT_EQ(readFile(dir / "image_fixed.wav"), "an older copy");
  EXPECT_EQ(sortedEntries(dir.path()),
            (std::vector<std::string>{"image.cue", "image.wav", "image_fixed.cue",
                                      "image_fixed.wav", "log.txt"}));
}

// A folder of per-track rips and their sheet, run whole twice: each rip is
// run once, through the sheet, and the second run takes the sheet's copy
// and the rips' copies for what they are.
TEST(RunPlan, PerTrackRipsAndTheirSheetRunTwiceGiveTheSameCopies) {
  TempDir dir("plan-split");
  const bool scanned = !kSanitizedBuild;
  writeRip(dir / "a.wav", false);
  writeRip(dir / "b.wav", scanned);
  writeFile(dir / "split.cue",
            "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  const RunResult first = runProgram(BITMEND_BINARY, sortedEntries(dir.path()), dir.path());
  EXPECT_EQ(first.exitStatus, 0) << first.out;
  EXPECT_TRUE(has(first.out,
                  "a.wav:\nFile is run through the cue sheet split.cue.\n\n"
                  "b.wav:\nFile is run through the cue sheet split.cue.\n"))
      << first.out;
  if (!scanned) return;
  const std::vector<std::string> entries = sortedEntries(dir.path());
  EXPECT_EQ(entries, (std::vector<std::string>{"a.wav", "b.wav", "b_fixed.wav", "log.txt",
                                               "split.cue", "split_fixed.cue"}));
  const std::string copy = readFile(dir / "b_fixed.wav");
  const std::string sheetCopy = readFile(dir / "split_fixed.cue");
  const std::string log = readFile(dir / "log.txt");
  const RunResult again = runProgram(BITMEND_BINARY, entries, dir.path());
  EXPECT_EQ(again.exitStatus, 0) << again.out;
  EXPECT_TRUE(has(again.out,
                  "b_fixed.wav:\nFile is an earlier repaired copy of b.wav: not "
                  "scanned.\n"))
      << again.out;
  EXPECT_TRUE(has(again.out,
                  "split_fixed.cue:\nFile is an earlier repaired copy of split.cue: "
                  "not scanned.\n"))
      << again.out;
  EXPECT_TRUE(readFile(dir / "b_fixed.wav") == copy);
  EXPECT_EQ(readFile(dir / "split_fixed.cue"), sheetCopy);
  EXPECT_EQ(readFile(dir / "log.txt"), log);
  EXPECT_EQ(sortedEntries(dir.path()), entries);
}

// A named log.txt is told as an earlier run's log by its lines, whatever
// numbers they hold; anything else there is kept, and the log not written.
TEST(RunPlan, ANamedLogIsAnEarlierRunsOnlyWhenEveryLineIsALogLine) {
  const std::string log =
      "rips/a.wav:\n"
      "2 suspicious sample(s) in left  channel at 0:0.453515, frame 1234567890\n"
      "\n"
      "9 suspicious samples in left channel\n"
      "0 suspicious samples in right channel\n"
      "9 samples fixed\n";
  const struct {
    std::string text;
    bool earlier;
  } cases[] = {
      {log, true},
      {log + "9 samples fixed\n", true},
      {log + "a line of something else\n", false},
      {log.substr(0, log.size() - 1), false},  // its last line unended
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir("plan-named-log");
    writeFile(dir / "log.txt", c.text);
    writeRip(dir / "a.wav", false);
    const RunResult r = runProgram(BITMEND_BINARY, {"a.wav", "log.txt"}, dir.path());
    EXPECT_EQ(has(r.out, "log.txt:\nFile is the log.txt of an earlier run: not scanned.\n"),
              c.earlier)
        << r.out;
    EXPECT_EQ(r.exitStatus, c.earlier ? 0 : 1) << r.out;
    EXPECT_EQ(readFile(dir / "log.txt"), c.text);
  }
}
