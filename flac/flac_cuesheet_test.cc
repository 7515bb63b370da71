// The CUESHEET block of a FLAC file read as a cue sheet's tracks.
#include "flac/flac_cuesheet.h"

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flac/flac_load.h"
#include "image/load.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"

namespace {

struct SheetTrack {
  unsigned number;
  std::uint64_t offset;                                     // in samples
  std::vector<std::pair<unsigned, std::uint64_t>> indexes;  // number, offset from the track's
};

// A CD sheet of `tracks` and the lead-out at `frames`.
FLAC__StreamMetadata* sheetOf(const std::vector<SheetTrack>& tracks, std::uint64_t frames) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
  block->data.cue_sheet.is_cd = true;
  block->data.cue_sheet.lead_in = 88200;
  for (unsigned t = 0; t <= tracks.size(); ++t) {
    FLAC__metadata_object_cuesheet_insert_blank_track(block, t);
    FLAC__StreamMetadata_CueSheet_Track& track = block->data.cue_sheet.tracks[t];
    if (t == tracks.size()) {
      track.number = 170;
      track.offset = frames;
      break;
    }
    track.number = static_cast<FLAC__byte>(tracks[t].number);
    track.offset = tracks[t].offset;
    for (unsigned i = 0; i < tracks[t].indexes.size(); ++i) {
      FLAC__metadata_object_cuesheet_track_insert_blank_index(block, t, i);
      block->data.cue_sheet.tracks[t].indices[i].number =
          static_cast<FLAC__byte>(tracks[t].indexes[i].first);
      block->data.cue_sheet.tracks[t].indices[i].offset = tracks[t].indexes[i].second;
    }
  }
  return block;
}

// What a rip's load makes of the file `path`'s own sheet: a FLAC file of
// no track's size has its CUESHEET block read with its other blocks; any
// other file is not asked for one.
EmbeddedCueSheet readEmbeddedCueSheet(const std::string& path, CueFile* file, std::string* why) {
  RipFile rip;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  std::string err;
  EmbeddedSheet sheet;
  if (openRip(path, rip, &err) && findFlacMarker(rip, markerAt, isFlac) && isFlac) {
    LoadFailure failure;
    AudioImage image;
    TrackId track = TrackNone;
    FlacState flac;
    EXPECT_FALSE(
        loadFlacImage(rip.fd, markerAt, path, FlacIo{}, image, track, flac, &failure, &sheet));
    EXPECT_EQ(failure.message, kNotFromAlbum);
  }
  *file = sheet.file;
  *why = sheet.why;
  return sheet.kind;
}

std::string flacWith(FLAC__StreamMetadata* sheet, std::uint64_t frames) {
  FlacOptions options;
  if (sheet != nullptr) options.metadata = {sheet};
  const std::string file =
      encodeFlac(options, frames, [](std::uint64_t, std::uint32_t count, std::int32_t* out) {
        std::memset(out, 0, sizeof(std::int32_t) * 2 * count);
      });
  if (sheet != nullptr) FLAC__metadata_object_delete(sheet);
  return file;
}

}  // namespace

TEST(EmbeddedCueSheet, GivesEachTracksIndexesInCdFramesAndLeavesOutTheLeadOut) {
  TempDir dir("embedded-cue");
  constexpr std::uint64_t kFrames = 588 * 400;
  // A hidden first track (INDEX 00 at 0), then a track behind a pregap.
  writeFile(
      dir / "disc.flac",
      flacWith(sheetOf({{1, 0, {{0, 0}, {1, 588 * 75}}}, {2, 588 * 200, {{0, 0}, {1, 588 * 150}}}},
                       kFrames),
               kFrames));
  CueFile file;
  std::string why;
  ASSERT_EQ(readEmbeddedCueSheet((dir / "disc.flac").string(), &file, &why),
            EmbeddedCueSheet::Found)
      << why;
  ASSERT_EQ(file.tracks.size(), 2u);
  EXPECT_EQ(file.tracks[0].number, 1u);
  EXPECT_EQ(file.tracks[0].index01, 75u);
  EXPECT_EQ(file.tracks[0].index00, 0u);
  EXPECT_EQ(file.tracks[1].number, 2u);
  EXPECT_EQ(file.tracks[1].index01, 350u);
  EXPECT_EQ(file.tracks[1].index00, 200u);
  // The lay-out of the tracks then needs no line numbers.
  CueLayout layout;
  ASSERT_TRUE(layOutCueTracks(file, kFrames, &layout, &why)) << why;
  EXPECT_EQ(layout.hidden, 588u * 75);
  EXPECT_FALSE(layOutCueTracks(file, 588 * 300, &layout, &why));
  EXPECT_EQ(why.rfind("INDEX 01 of track 02", 0), 0u) << why;

  // The last track number a CD has, and the furthest a position in CD
  // frames can be, are taken here; the lay-out then finds it past the audio.
  writeFile(dir / "far.flac",
            flacWith(sheetOf({{1, 0, {{1, 0}}}, {99, 588 * std::uint64_t{UINT32_MAX}, {{1, 0}}}},
                             kFrames),
                     kFrames));
  ASSERT_EQ(readEmbeddedCueSheet((dir / "far.flac").string(), &file, &why), EmbeddedCueSheet::Found)
      << why;
  EXPECT_EQ(file.tracks[1].number, 99u);
  EXPECT_EQ(file.tracks[1].index01, UINT32_MAX);
}

TEST(EmbeddedCueSheet, IsNoneWithoutTheBlockAndInvalidWhereItCannotLayOutTracks) {
  TempDir dir("embedded-cue");
  constexpr std::uint64_t kFrames = 588 * 100;
  writeFile(dir / "plain.flac", flacWith(nullptr, kFrames));
  writeFile(dir / "no.wav", silentWave(100));
  CueFile file;
  std::string why;
  EXPECT_EQ(readEmbeddedCueSheet((dir / "plain.flac").string(), &file, &why),
            EmbeddedCueSheet::None);
  EXPECT_EQ(readEmbeddedCueSheet((dir / "no.wav").string(), &file, &why), EmbeddedCueSheet::None);
  EXPECT_EQ(readEmbeddedCueSheet((dir / "missing.flac").string(), &file, &why),
            EmbeddedCueSheet::None);
  const struct {
    std::vector<SheetTrack> tracks;
    const char* why;
  } cases[] = {
      {{{1, 0, {{0, 0}}}}, "track 01 has no INDEX 01"},
      {{{9, 0, {{0, 0}}}}, "track 09 has no INDEX 01"},
      {{{10, 0, {{0, 0}}}}, "track 10 has no INDEX 01"},
      {{{1, 0, {{1, 588}}}, {2, 588, {{1, 0}}}},
       "INDEX 01 of track 02 is not after that of track 01"},
      {{{2, 0, {{1, 0}}}, {2, 588, {{1, 0}}}}, "track 02 comes after track 02"},
      // One CD frame past the furthest a position can be.
      {{{1, 0, {{1, 0}}}, {2, 588 * std::uint64_t{UINT32_MAX}, {{1, 588}}}},
       "an index of track 02 lies past the end of any disc"},
  };
  // Track 100, which libFLAC's encoder refuses to write: the first track's
  // number, in the block's body after its 396 bytes of disc fields and the
  // track's 8-byte offset, set by hand.
  {
    const std::string file100 = flacWith(sheetOf({{1, 0, {{1, 0}}}}, kFrames), kFrames);
    std::vector<RawFlacBlock> blocks = flacBlocks(file100);
    for (RawFlacBlock& block : blocks) {
      if (block.type == FLAC__METADATA_TYPE_CUESHEET) block.body[396 + 8] = 100;
    }
    writeFile(dir / "bad.flac", withMetadata(file100, blocks));
    EXPECT_EQ(readEmbeddedCueSheet((dir / "bad.flac").string(), &file, &why),
              EmbeddedCueSheet::Invalid);
    EXPECT_EQ(why, "its track number 100 is no CD track's");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    writeFile(dir / "bad.flac", flacWith(sheetOf(c.tracks, kFrames), kFrames));
    EXPECT_EQ(readEmbeddedCueSheet((dir / "bad.flac").string(), &file, &why),
              EmbeddedCueSheet::Invalid);
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(file.tracks.empty());
  }
}
