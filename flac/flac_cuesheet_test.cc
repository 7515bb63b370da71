// The CUESHEET block or CUESHEET tag of a FLAC file read as a cue sheet's
// tracks, held to the rules a cue sheet beside the image is.
#include "flac/flac_cuesheet.h"

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "flac/flac_load.h"
#include "image/cue_rules.h"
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

// A silent FLAC file of `frames` frames holding the blocks `blocks`, which
// it deletes.
std::string flacWith(std::vector<FLAC__StreamMetadata*> blocks, std::uint64_t frames) {
  FlacOptions options;
  options.metadata = blocks;
  const std::string file =
      encodeFlac(options, frames, [](std::uint64_t, std::uint32_t count, std::int32_t* out) {
        std::memset(out, 0, sizeof(std::int32_t) * 2 * count);
      });
  for (FLAC__StreamMetadata* block : blocks) FLAC__metadata_object_delete(block);
  return file;
}

std::string flacWith(FLAC__StreamMetadata* sheet, std::uint64_t frames) {
  return flacWith(sheet == nullptr ? std::vector<FLAC__StreamMetadata*>{}
                                   : std::vector<FLAC__StreamMetadata*>{sheet},
                  frames);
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
  EXPECT_EQ(file.path, (dir / "disc.flac").string());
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
}

namespace {

// The same two tracks as a cue sheet's text, as a CUESHEET tag holds it:
// CRLF line ends, the FILE named as the image was before it was
// compressed.
const std::string kTagSheet =
    "REM COMMENT \"tagged\"\r\n"
    "FILE \"disc.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    INDEX 00 00:00:00\r\n"
    "    INDEX 01 00:01:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    INDEX 00 00:02:50\r\n"
    "    INDEX 01 00:04:50\r\n";

std::vector<std::pair<unsigned, std::uint32_t>> index01s(const CueFile& file) {
  std::vector<std::pair<unsigned, std::uint32_t>> out;
  for (const CueTrack& track : file.tracks) out.push_back({track.number, track.index01});
  return out;
}

}  // namespace

// A file without a CUESHEET block has the sheet of its CUESHEET tag (the
// name in any case), its FILE being the image; where both are there, the
// block is the sheet, whether the tag would be read or refused.
TEST(EmbeddedCueSheet, ReadsTheCueSheetTagOfAFileWithoutTheBlock) {
  TempDir dir("embedded-cue-tag");
  constexpr std::uint64_t kFrames = 588 * 400;
  const auto tags = [](const std::string& sheet) {
    return vorbisComment({"ALBUM=Vandrel 2", "cuesheet=" + sheet, "TITLE=x"});
  };
  const std::string path = (dir / "disc.flac").string();
  CueFile file;
  std::string why;
  writeFile(path, flacWith(tags(kTagSheet), kFrames));
  ASSERT_EQ(readEmbeddedCueSheet(path, &file, &why), EmbeddedCueSheet::Found) << why;
  EXPECT_EQ(file.path, path);
  EXPECT_EQ(index01s(file), (std::vector<std::pair<unsigned, std::uint32_t>>{{1, 75}, {2, 350}}));
  EXPECT_EQ(file.tracks[1].index00, 200u);
  EXPECT_EQ(file.tracks[1].trackLine, 6u);

  const std::string broken = kTagSheet + "    INDEX 01 00:05:00\r\n";
  writeFile(path, flacWith({tags(broken), sheetOf({{3, 0, {{1, 0}}}}, kFrames)}, kFrames));
  ASSERT_EQ(readEmbeddedCueSheet(path, &file, &why), EmbeddedCueSheet::Found) << why;
  EXPECT_EQ(index01s(file), (std::vector<std::pair<unsigned, std::uint32_t>>{{3, 0}}));

  // An INDEX 01 twice, which libFLAC's encoder refuses to write, put in
  // the place of a sheet it writes; the body put there is the encoder's
  // for the sheet it takes.
  FLAC__StreamMetadata* legal = sheetOf({{1, 0, {{1, 0}}}}, kFrames);
  const std::string withBlock =
      flacWith({tags(kTagSheet), FLAC__metadata_object_clone(legal)}, kFrames);
  for (const RawFlacBlock& block : flacBlocks(withBlock)) {
    if (block.type == FLAC__METADATA_TYPE_CUESHEET) {
      EXPECT_EQ(block.body, cueSheetBody(legal));
    }
  }
  FLAC__metadata_object_delete(legal);
  FLAC__StreamMetadata* twice = sheetOf({{1, 0, {{1, 0}, {1, 588}}}}, kFrames);
  writeFile(path, withCueSheet(withBlock, twice));
  FLAC__metadata_object_delete(twice);
  EXPECT_EQ(readEmbeddedCueSheet(path, &file, &why), EmbeddedCueSheet::Invalid);
  EXPECT_EQ(why, "index numbers of track 01 must increase");

  const struct {
    std::vector<std::string> comments;
    const char* why;
  } refused[] = {
      {{"CUESHEET=" + broken}, "its CUESHEET tag, line 9: index numbers of track 02 must increase"},
      {{"CUESHEET=" + kTagSheet +
        "FILE \"b.wav\" WAVE\r\n  TRACK 03 AUDIO\r\n    INDEX 01 "
        "00:00:00\r\n"},
       "its CUESHEET tag names 2 files; an image's own sheet names the image alone"},
      {{"CUESHEET=" + kTagSheet, "CueSheet=" + kTagSheet},
       "it has 2 CUESHEET tags: which is its sheet?"},
      // INDEX 01 of track 02 at 00:04:50, 350 CD frames, and the audio 300.
      {{"CUESHEET=" + kTagSheet},
       "its CUESHEET tag, line 8: INDEX 01 of track 02 at 00:04:50 is not before the end of the "
       "audio, 00:04:00"},
      {{"CUESHEET="}, "its CUESHEET tag, line 1: the cue sheet has no FILE line"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    const std::uint64_t frames =
        std::string(c.why).find("00:04:00") == std::string::npos ? kFrames : 588 * 300;
    writeFile(path, flacWith(vorbisComment(c.comments), frames));
    EXPECT_EQ(readEmbeddedCueSheet(path, &file, &why), EmbeddedCueSheet::Invalid);
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(file.tracks.empty());
  }
}

TEST(EmbeddedCueSheet, IsNoneWithoutASheetAndInvalidWhereTheBlockIsNoCdsSheet) {
  TempDir dir("embedded-cue");
  constexpr std::uint64_t kFrames = 588 * 100;
  writeFile(dir / "plain.flac", flacWith(nullptr, kFrames));
  writeFile(dir / "tagged.flac",
            flacWith(vorbisComment({"CUESHEE=x", "TITLE=CUESHEET="}), kFrames));
  writeFile(dir / "no.wav", silentWave(100));
  CueFile file;
  std::string why;
  for (const char* name : {"plain.flac", "tagged.flac", "no.wav", "missing.flac"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readEmbeddedCueSheet((dir / name).string(), &file, &why), EmbeddedCueSheet::None);
  }
  // Track 100, which libFLAC's encoder refuses to write: the first track's
  // number, in the block's body after its 396 bytes of disc fields and the
  // track's 8-byte offset, set by hand.
  const std::string file100 = flacWith(sheetOf({{1, 0, {{1, 0}}}}, kFrames), kFrames);
  std::vector<RawFlacBlock> blocks = flacBlocks(file100);
  for (RawFlacBlock& block : blocks) {
    if (block.type == FLAC__METADATA_TYPE_CUESHEET) block.body[396 + 8] = 100;
  }
  writeFile(dir / "bad.flac", withMetadata(file100, blocks));
  EXPECT_EQ(readEmbeddedCueSheet((dir / "bad.flac").string(), &file, &why),
            EmbeddedCueSheet::Invalid);
  EXPECT_EQ(why, "track 100: a CD's tracks are numbered up to 99");
  EXPECT_TRUE(file.tracks.empty());
}

namespace {

// A track of a rules case: its number, whether it is audio, and its
// indexes (number, CD frame from the start of the image).
struct RuleTrack {
  unsigned number;
  std::vector<std::pair<unsigned, std::uint32_t>> indexes;
  bool audio = true;
};

// The tracks as a cue sheet's text: FILE on line 1, each track's TRACK line
// followed by its INDEX lines.
std::string sheetText(const std::vector<RuleTrack>& tracks) {
  std::string text = "FILE \"disc.flac\" WAVE\n";
  for (const RuleTrack& track : tracks) {
    char line[64];
    std::snprintf(line, sizeof line, "TRACK %02u %s\n", track.number,
                  track.audio ? "AUDIO" : "MODE1/2352");
    text += line;
    for (const auto& [number, frames] : track.indexes) {
      std::snprintf(line, sizeof line, "INDEX %02u %02u:%02u:%02u\n", number, frames / 75 / 60,
                    frames / 75 % 60, frames % 75);
      text += line;
    }
  }
  return text;
}

// The same tracks as a CUESHEET block, each track at its first index, and
// the lead-out where one is given.
FLAC__StreamMetadata* blockOf(const std::vector<RuleTrack>& tracks,
                              std::optional<std::uint32_t> leadOut) {
  std::vector<SheetTrack> sheet;
  for (const RuleTrack& track : tracks) {
    const std::uint64_t offset = track.indexes.empty() ? 0 : 588 * track.indexes[0].second;
    SheetTrack out{track.number, offset, {}};
    for (const auto& [number, frames] : track.indexes)
      out.indexes.push_back({number, 588 * std::uint64_t{frames} - offset});
    sheet.push_back(out);
  }
  FLAC__StreamMetadata* block = sheetOf(sheet, 588 * std::uint64_t{leadOut.value_or(0)});
  FLAC__StreamMetadata_CueSheet& cue = block->data.cue_sheet;
  for (std::size_t t = 0; t < tracks.size(); ++t) cue.tracks[t].type = tracks[t].audio ? 0 : 1;
  if (!leadOut) FLAC__metadata_object_cuesheet_delete_track(block, cue.num_tracks - 1);
  return block;
}

// What embeddedSheetOf makes of `block` over `samples` of audio: "" when
// it is the disc's sheet.
std::string blockFault(FLAC__StreamMetadata* block, std::uint64_t samples) {
  const EmbeddedSheet sheet = embeddedSheetOf(block, {}, "disc.flac", samples);
  FLAC__metadata_object_delete(block);
  if (sheet.kind == EmbeddedCueSheet::Found) return "";
  EXPECT_EQ(sheet.kind, EmbeddedCueSheet::Invalid);
  EXPECT_TRUE(sheet.file.tracks.empty());
  return sheet.why;
}

// What the text reader and the layout make of `text` over `samples`.
std::string textFault(const std::string& text, std::uint64_t samples) {
  CueSheet sheet;
  CueLayout layout;
  std::string why;
  if (!parseCueSheet(text, &sheet, &why)) return why;
  return layOutCueTracks(sheet.files.front(), samples, &layout, &why) ? "" : why;
}

}  // namespace

// The rules, each broken in a sheet's text and in a CUESHEET block of the
// same tracks: refused by both with the same reason, the text's with the
// line at fault. The text's lead-out is the end of the audio.
TEST(EmbeddedCueSheet, IsHeldToTheRulesOfTheSheetBesideTheImage) {
  constexpr std::uint32_t kEnd = 75 * 60;  // the audio and the lead-out, in CD frames
  const struct {
    const char* what;
    std::vector<RuleTrack> tracks;
    unsigned line;  // of the fault in the text; 0 for none
    std::string why;
  } cases[] = {
      {"a hidden track, a pregap, track 99",
       {{1, {{0, 0}, {1, 75}}},
        {2, {{0, 200}, {1, 350}, {2, 400}, {99, 450}}},
        {99, {{1, kEnd - 1}}}},
       0,
       ""},
      {"INDEX 01 twice",
       {{1, {{1, 0}}}, {2, {{1, 150}, {1, 300}}}, {3, {{1, 600}}}},
       6,
       "index numbers of track 02 must increase"},
      {"INDEX 00 after INDEX 01",
       {{1, {{1, 0}, {0, 10}}}},
       4,
       "index numbers of track 01 must increase"},
      {"track repeated",
       {{1, {{1, 0}}}, {1, {{1, 75}}}},
       4,
       "track 01 follows track 01: track numbers must increase"},
      {"tracks going back",
       {{3, {{1, 0}}}, {2, {{1, 75}}}},
       4,
       "track 02 follows track 03: track numbers must increase"},
      {"track 00", {{0, {{1, 0}}}}, 2, "track 00: tracks are numbered from 01"},
      {"no INDEX 01", {{1, {{1, 0}}}, {2, {{0, 75}}}}, 4, "track 02 has no INDEX 01"},
      {"INDEX 01 not after the track before",
       {{1, {{1, 150}}}, {2, {{1, 150}}}},
       5,
       "time 00:02:00 of track 02 is not after the time before it, 00:02:00"},
      {"a pregap starting before the track before",
       {{1, {{1, 150}}}, {2, {{0, 100}, {1, 300}}}},
       5,
       "time 00:01:25 of track 02 is not after the time before it, 00:02:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = textFault(sheetText(c.tracks), 588 * std::uint64_t{kEnd});
    EXPECT_EQ(text, c.why.empty() ? "" : "line " + std::to_string(c.line) + ": " + c.why);
    EXPECT_EQ(blockFault(blockOf(c.tracks, kEnd), 588 * std::uint64_t{kEnd}), c.why);
  }
}

// What only a block can get wrong, a sheet's text having no way to write
// it: the lead-out, positions in samples, numbers of three digits.
TEST(EmbeddedCueSheet, RefusesABlockWithoutALeadOutWithinTheAudio) {
  const std::vector<RuleTrack> three = {{1, {{1, 0}}}, {2, {{1, 150}}}, {3, {{1, 600}}}};
  constexpr std::uint64_t kSamples = 588 * 1000;
  const auto raw = [](std::vector<SheetTrack> tracks, std::uint64_t leadOut) {
    return sheetOf(tracks, leadOut);
  };
  const auto numbered = [](FLAC__StreamMetadata* block, unsigned leadOut) {
    block->data.cue_sheet.tracks[block->data.cue_sheet.num_tracks - 1].number =
        static_cast<FLAC__byte>(leadOut);
    return block;
  };
  const struct {
    const char* what;
    FLAC__StreamMetadata* block;
    std::string why;
  } cases[] = {
      {"no lead-out", blockOf(three, std::nullopt), "it has no lead-out after track 03"},
      {"the lead-out at the last INDEX 01", blockOf(three, 600),
       "the lead-out at 00:08:00 is not after the time before it, 00:08:00"},
      {"the lead-out before the last INDEX 01", blockOf(three, 300),
       "the lead-out at 00:04:00 is not after the time before it, 00:08:00"},
      {"the lead-out past the audio", blockOf(three, 1001),
       "the lead-out at 00:13:26 is past the end of the audio, 00:13:25"},
      {"the lead-out at the end of the audio", blockOf(three, 1000), ""},
      {"a lead-out numbered as no CD's", numbered(blockOf(three, 1000), 255), ""},
      {"no track at all", FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET),
       "it has no tracks"},
      {"the lead-out off a CD frame", raw({{1, 0, {{1, 0}}}}, 588 * 900 + 1),
       "the lead-out is not on a CD frame"},
      {"nothing but the lead-out", blockOf({}, 1000), "it has no tracks"},
      {"a data track", blockOf({{1, {{1, 0}}}, {2, {{1, 150}}, false}}, 1000),
       "track 02 is a data track, not AUDIO"},
      {"an index off a CD frame", raw({{1, 0, {{1, 0}}}, {2, 588 * 10, {{1, 1}}}}, kSamples),
       "INDEX 01 of track 02 is not on a CD frame"},
      {"an index of two digits off a CD frame",
       raw({{1, 0, {{1, 0}}}, {2, 588 * 10, {{1, 0}, {12, 1}}}}, kSamples),
       "INDEX 12 of track 02 is not on a CD frame"},
      {"an index at the furthest CD frame",
       raw({{1, 0, {{1, 0}}}, {2, 588 * std::uint64_t{UINT32_MAX}, {{1, 0}}}}, kSamples),
       "the lead-out at 00:13:25 is not after the time before it, " + cueTimeText(UINT32_MAX)},
      {"an index past any disc",
       raw({{1, 0, {{1, 0}}}, {2, 588 * std::uint64_t{UINT32_MAX}, {{1, 588}}}}, kSamples),
       "INDEX 01 of track 02 lies past the end of any disc"},
      {"offsets past 64 bits", raw({{1, 0, {{1, 0}}}, {2, UINT64_MAX - 587, {{1, 588}}}}, kSamples),
       "INDEX 01 of track 02 lies past the end of any disc"},
      {"track 100", raw({{100, 0, {{1, 0}}}}, kSamples),
       "track 100: a CD's tracks are numbered up to 99"},
      {"index 100", raw({{1, 0, {{1, 0}, {100, 588}}}}, kSamples),
       "index 100 of track 01: a CD's indexes are numbered up to 99"},
      {"a lead-out before the last track",
       raw({{1, 0, {{1, 0}}}, {170, 588, {}}, {2, 588 * 2, {{1, 0}}}}, kSamples),
       "track 170: a CD's tracks are numbered up to 99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(blockFault(c.block, kSamples), c.why);
  }
}
