// Runs of the built program on a FLAC disc image whose sheet is inside it:
// a CUESHEET block, or the whole text of a cue sheet in a CUESHEET Vorbis
// comment, as some players tag an image. The tag's image is run as the same
// image with its block is, and its copy keeps the tag byte for byte; where
// both are there the block is the sheet; a block or a tag that breaks a
// cue sheet's rules stops the run with its reason and writes nothing.
#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/disc_fixture.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";
constexpr std::size_t kHeader = 44;

// Three tracks: a second of murmur, "Keep Watch Of Mirrors" (35,915 CD
// frames: 84,472,124 bytes as its own rip) and two seconds of murmur behind
// a pregap cut from Mirrors' end. The whole image, 85,001,324 bytes as a
// WAVE, is of no track's size, so a FLAC of it is a disc image by its sheet
// alone. Each track holds a drop; only Mirrors' are repaired.
constexpr std::uint32_t kMirrorsFrames = 35'915 * kFramesPerCdFrame;

DiscLayout smallDisc() {
  constexpr std::uint32_t one = kFramesPerSecond, three = one + kMirrorsFrames;
  DiscLayout disc;
  disc.tracks = {{1, 0, {}}, {2, one, {}}, {3, three, three - 2 * kFramesPerSecond}};
  disc.frames = three + 2 * kFramesPerSecond;
  return disc;
}

std::string smallImage(const DiscLayout& disc) {
  std::string image = silentWave(disc.frames);
  fillQuietMurmur(image, 0, disc.end(0));
  writeDrops(image, 0, {{20'000, 1}});
  writeDrops(image, disc.tracks[1].index01,
             {{1'000, 0}, {5'000'000, 1}, {kMirrorsFrames - 900, 0}});
  fillQuietMurmur(image, disc.tracks[2].index01, disc.frames);
  writeDrops(image, disc.tracks[2].index01, {{3'000, 0}});
  return image;
}

// The tags every form of the image has, and the sheet some players add to
// them: the disc's text sheet, its FILE naming the image as it was ripped.
std::vector<std::string> albumTags() {
  return {"ALBUM=Vandrel 2", "ARTIST=Vandrel"};
}

std::string tagSheet(const DiscLayout& disc) {
  return discCueSheet(disc, "\"Vandrel 2.wav\"", "\r\n");
}

// The frames from the first on.
std::string framesOf(const std::string& flac) {
  return flac.substr(flacFirstFrame(flac));
}

class EmbeddedSheetRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    disc_ = smallDisc();
    image_ = new std::string(smallImage(disc_));
    const std::string& image = *image_;
    std::vector<std::string> tagged = albumTags();
    tagged.push_back("CUESHEET=" + tagSheet(disc_));
    withBlock_ =
        encode({vorbisComment(albumTags()), discCueSheetBlock(disc_), padding(300)}, image);
    withTag_ = encode({vorbisComment(tagged), padding(300)}, image);
    blockDir_ = new TempDir("embedded-block");
    writeFile(*blockDir_ / "disc.flac", withBlock_);
    blockRun_ = runProgram(BITMEND_BINARY, {"disc.flac"}, blockDir_->path());
  }
  static void TearDownTestSuite() {
    delete blockDir_;
    delete image_;
  }

  // A FLAC image of `image`'s samples with `blocks`, which it deletes.
  static std::string encode(std::vector<FLAC__StreamMetadata*> blocks, const std::string& image) {
    FlacOptions options;
    options.metadata = blocks;
    const std::string flac = encodeFlac(options, disc_.frames, waveSamples(image));
    for (FLAC__StreamMetadata* block : blocks) FLAC__metadata_object_delete(block);
    return flac;
  }

  // The run of `flac` as disc.flac matches the run of the image with its
  // CUESHEET block: report, log, and a copy of the same frames that holds
  // its input's metadata blocks as they were.
  static void expectRunOfTheBlock(const std::string& flac) {
    TempDir dir("embedded-sheet");
    writeFile(dir / "disc.flac", flac);
    const RunResult r = runProgram(BITMEND_BINARY, {"disc.flac"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(maskSeconds(r.out), maskSeconds(blockRun_.out));
    EXPECT_EQ(readFile(dir / "log.txt"), readFile(*blockDir_ / "log.txt"));
    EXPECT_EQ(sortedEntries(dir.path()),
              (std::vector<std::string>{"disc.flac", "disc_fixed.flac", "log.txt"}));
    const std::string copy = readFile(dir / "disc_fixed.flac");
    const std::string blockCopy = readFile(*blockDir_ / "disc_fixed.flac");
    const DecodedFlac decoded = decodeFlac(copy), blockDecoded = decodeFlac(blockCopy);
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.samples == blockDecoded.samples);
    EXPECT_TRUE(framesOf(copy) == framesOf(blockCopy));
    // Every block but STREAMINFO, whose signature is the repaired audio's,
    // the tag among them, byte for byte.
    const std::vector<RawFlacBlock> in = flacBlocks(flac), out = flacBlocks(copy);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 1; i < in.size(); ++i) EXPECT_TRUE(out[i] == in[i]) << "block " << i;
  }

  static DiscLayout disc_;
  static std::string* image_;  // as a canonical WAVE
  static std::string withBlock_, withTag_;
  static TempDir* blockDir_;
  static RunResult blockRun_;
};

DiscLayout EmbeddedSheetRun::disc_;
std::string* EmbeddedSheetRun::image_ = nullptr;
std::string EmbeddedSheetRun::withBlock_;
std::string EmbeddedSheetRun::withTag_;
TempDir* EmbeddedSheetRun::blockDir_ = nullptr;
RunResult EmbeddedSheetRun::blockRun_;

}  // namespace

// The run the others are held to: each track under its heading, Mirrors
// repaired and the other two left as they are, as their drops show.
TEST_F(EmbeddedSheetRun, TheBlockRunsTheDiscTrackByTrack) {
  ASSERT_EQ(blockRun_.exitStatus, 0) << blockRun_.out << blockRun_.err;
  const std::string& out = blockRun_.out;
  for (const char* heading : {"disc.flac, track 01:\nTrack 01 does not seem to be from CD",
                              "disc.flac, track 02:\nFile treated as: Keep Watch Of Mirrors\n",
                              "disc.flac, track 03:\nTrack 03 does not seem to be from CD"})
    EXPECT_NE(out.find(heading), std::string::npos) << heading;
  const DecodedFlac copy = decodeFlac(readFile(*blockDir_ / "disc_fixed.flac"));
  ASSERT_TRUE(copy.ok);
  ASSERT_EQ(copy.samples.size(), image_->size() - kHeader);
  const auto same = [&](std::uint32_t first, std::uint32_t end) {
    const std::size_t at = 4 * std::size_t{first}, length = 4 * std::size_t{end - first};
    return copy.samples.compare(at, length, *image_, kHeader + at, length) == 0;
  };
  EXPECT_TRUE(same(0, disc_.end(0)));
  EXPECT_FALSE(same(disc_.tracks[1].index01, disc_.end(1)));
  EXPECT_TRUE(same(disc_.tracks[2].index01, disc_.frames));
}

TEST_F(EmbeddedSheetRun, TheCueSheetTagOfAnImageWithoutTheBlockIsItsSheet) {
  expectRunOfTheBlock(withTag_);
}

TEST_F(EmbeddedSheetRun, WhereBothAreThereTheBlockIsTheSheet) {
  // A tag that would be refused, for its INDEX 01 past the end of the audio.
  std::vector<std::string> tagged = albumTags();
  tagged.push_back("CUESHEET=" + tagSheet(disc_) + "  TRACK 04 AUDIO\r\n    INDEX 01 99:00:00\r\n");
  const std::string both =
      encode({vorbisComment(tagged), discCueSheetBlock(disc_), padding(300)}, *image_);
  expectRunOfTheBlock(both);
}

// A block or a tag breaking a rule of the sheet: one line with its reason,
// exit status 1, nothing written, before any frame is decoded.
TEST_F(EmbeddedSheetRun, ABlockOrTagBreakingASheetsRuleStopsTheRun) {
  // Mirrors' track with a second INDEX 01 a minute in: taken as the later
  // one, the tracks would be cut elsewhere and scanned as the wrong tracks.
  FLAC__StreamMetadata* twice = discCueSheetBlock(disc_);
  FLAC__metadata_object_cuesheet_track_insert_blank_index(twice, 1, 1);
  twice->data.cue_sheet.tracks[1].indices[1].number = 1;
  twice->data.cue_sheet.tracks[1].indices[1].offset = 60 * kFramesPerSecond;
  // No lead-out: the last track would be taken for it, and left unscanned.
  FLAC__StreamMetadata* noLeadOut = discCueSheetBlock(disc_);
  FLAC__metadata_object_cuesheet_delete_track(noLeadOut, noLeadOut->data.cue_sheet.num_tracks - 1);
  // The tag of a sheet with the same second INDEX 01.
  std::string sheet = tagSheet(disc_);
  const std::string mirrorsIndex = "    INDEX 01 " + cueTime(disc_.tracks[1].index01) + "\r\n";
  const std::size_t at = sheet.find(mirrorsIndex);
  ASSERT_NE(at, std::string::npos);
  sheet.insert(at + mirrorsIndex.size(),
               "    INDEX 01 " + cueTime(disc_.tracks[1].index01 + 60 * kFramesPerSecond) + "\r\n");
  std::vector<std::string> tagged = albumTags();
  tagged.push_back("CUESHEET=" + sheet);
  const struct {
    const char* what;
    std::string flac;
    std::string why;
  } cases[] = {
      {"INDEX 01 twice", withCueSheet(withBlock_, twice),
       "index numbers of track 02 must increase"},
      {"no lead-out", withCueSheet(withBlock_, noLeadOut), "it has no lead-out after track 03"},
      {"a tag with INDEX 01 twice", encode({vorbisComment(tagged), padding(300)}, *image_),
       "its CUESHEET tag, line 12: index numbers of track 02 must increase"},
  };
  FLAC__metadata_object_delete(twice);
  FLAC__metadata_object_delete(noLeadOut);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("embedded-refused");
    writeFile(dir / "disc.flac", c.flac);
    const RunResult r = runProgram(BITMEND_BINARY, {"disc.flac"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + "Cue sheet of disc.flac: " + c.why + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sortedEntries(dir.path()), std::vector<std::string>{"disc.flac"});
  }
}
