// The cue sheet reader on the sheets rippers write and on broken ones, the
// tracks laid out over the audio, and the sheet rewritten to name copies.
#include "image/cue_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A disc image as one ripper writes it: a hidden first track, a track with
// a pregap, CRLF line ends, a byte order mark and the lines that do not
// place audio.
const std::string kImageSheet =
    "\xEF\xBB\xBFREM GENRE Ambient\r\n"
    "REM DATE 2019\r\n"
    "PERFORMER \"Vandrel\"\r\n"
    "TITLE \"Vandrel 2\"\r\n"
    "CATALOG 0123456789012\r\n"
    "FILE \"Vandrel 2 \xC3\xA9"
    "dition.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"Low Tide\"\r\n"
    "    FLAGS DCP\r\n"
    "    ISRC ABCDE1234567\r\n"
    "    INDEX 00 00:00:00\r\n"
    "    INDEX 01 00:32:10\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    SONGWRITER \"Someone\"\r\n"
    "    INDEX 00 04:58:70\r\n"
    "    INDEX 01 05:00:00\r\n"
    "  TRACK 03 AUDIO\r\n"
    "    PREGAP 00:02:00\r\n"
    "    INDEX 01 09:00:74\r\n"
    "    POSTGAP 00:01:00\r\n";

// The part of a CueTrack that these tests compare. The line numbers are left out, so tracks read
// from two differently laid out sheets can still be equal. The defaulted == compares index00 as an
// optional, so a track without INDEX 00 differs from one whose INDEX 00 is at frame 0.
struct ParsedTrack {
  unsigned number;
  std::uint32_t index01;
  std::optional<std::uint32_t> index00;
  bool operator==(const ParsedTrack&) const = default;
};

// Keeps the sheet's order and drops trackLine and index01Line, which tests that care about them
// check on their own.
std::vector<ParsedTrack> tracksOf(const CueFile& file) {
  std::vector<ParsedTrack> out;
  for (const CueTrack& t : file.tracks) out.push_back({t.number, t.index01, t.index00});
  return out;
}

// CD frames of mm:ss:ff, for example at(0, 32, 10) = 32 * 75 + 10 = 2410. Nothing is range
// checked, so a frame of 75 would silently count as the next second.
constexpr std::uint32_t at(std::uint32_t m, std::uint32_t s, std::uint32_t f) {
  return (m * 60 + s) * 75 + f;
}

// Gives the error text, or "parsed" when the sheet is taken, so one string comparison covers both
// outcomes.
std::string parseError(const std::string& text) {
  CueSheet sheet;
  std::string err;
  if (parseCueSheet(text, &sheet, &err)) return "parsed";
  // Every refused sheet that goes through here also shows that nothing half read is handed back.
  // EXPECT and not ASSERT, since a fatal assertion can only stand in a function returning void.
  EXPECT_TRUE(sheet.files.empty());
  return err;
}

}  // namespace

TEST(CueSheet, ReadsADiscImageSheet) {
  CueSheet sheet;
  std::string err;
  // Fatal, because the checks below index files[0], which a failed parse leaves out.
  ASSERT_TRUE(parseCueSheet(kImageSheet, &sheet, &err)) << err;
  ASSERT_EQ(sheet.files.size(), 1u);
  // The literal is split after \xA9 because the d that follows is a hex digit and would be taken
  // into the escape.
  EXPECT_EQ(sheet.files[0].path,
            "Vandrel 2 \xC3\xA9"
            "dition.wav");
  EXPECT_EQ(sheet.files[0].type, "WAVE");
  // Lines count from 1 and the byte order mark takes none: five lines come before FILE.
  EXPECT_EQ(sheet.files[0].line, 6u);
  // Track 1 has an INDEX 00 at frame 0, which must stay distinct from track 3, where it is absent:
  // a PREGAP line does not stand in for INDEX 00. Track 2's pregap starts at 298 * 75 + 70 = 22420
  // and its INDEX 01 is at 22500.
  EXPECT_EQ(tracksOf(sheet.files[0]), (std::vector<ParsedTrack>{{1, at(0, 32, 10), 0u},
                                                                {2, at(5, 0, 0), at(4, 58, 70)},
                                                                {3, at(9, 0, 74), std::nullopt}}));
  EXPECT_EQ(sheet.files[0].tracks[1].index01Line, 16u);
}

// The form per-track rips with the gaps appended get: each track's pregap
// is the end of the file before, so its TRACK line and INDEX 00 come before
// the FILE line of its own file. The track belongs to the file its INDEX 01
// is in.
TEST(CueSheet, ReadsPerTrackFilesWithTheGapInTheFileBefore) {
  // Mixes bare and quoted paths and two type words. Track 02 opens under 01.wav, but its INDEX 01
  // comes only after the next FILE line.
  const std::string text =
      "FILE 01.wav WAVE\n"
      "TRACK 01 AUDIO\n"
      "INDEX 01 00:00:00\n"
      "TRACK 02 AUDIO\n"
      "INDEX 00 04:10:20\n"
      "FILE \"02 Keep Watch.flac\" WAVE\n"
      "INDEX 01 00:00:00\n"
      "FILE 03.flac FLAC\n"
      "TRACK 04 AUDIO\n"
      "INDEX 01 00:00:00";  // no line end at the end
  CueSheet sheet;
  std::string err;
  ASSERT_TRUE(parseCueSheet(text, &sheet, &err)) << err;
  ASSERT_EQ(sheet.files.size(), 3u);
  EXPECT_EQ(sheet.files[0].path, "01.wav");
  EXPECT_EQ(sheet.files[1].path, "02 Keep Watch.flac");
  EXPECT_EQ(sheet.files[2].type, "FLAC");
  // Track 2 must not show up here, although its TRACK line stands under this file.
  EXPECT_EQ(tracksOf(sheet.files[0]), (std::vector<ParsedTrack>{{1, 0, std::nullopt}}));
  // The INDEX 00 at 04:10:20 is a time in 01.wav. Indexes count from the start of the track's own
  // file, so it is dropped and not kept as a position in this one.
  EXPECT_EQ(tracksOf(sheet.files[1]), (std::vector<ParsedTrack>{{2, 0, std::nullopt}}));
  // The sheet has no track 03: numbers must increase but need not be consecutive.
  EXPECT_EQ(tracksOf(sheet.files[2]), (std::vector<ParsedTrack>{{4, 0, std::nullopt}}));
}

TEST(CueSheet, RefusesABrokenSheetWithTheLineAtFault) {
  const std::string file = "FILE \"a.wav\" WAVE\n";
  const std::string track1 = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // Each sheet has one fault, and the whole message is compared. Something left out is reported
  // where it was owed: a FILE without tracks at the FILE line, a missing INDEX 01 at its TRACK
  // line, even when only a later line or the end of the text reveals it. The NUL case passes its
  // length, 16, because a string built from the bare literal would stop at the NUL.
  const struct {
    const char* what;
    std::string text;
    std::string err;
  } cases[] = {
      {"empty", "", "line 1: the cue sheet has no FILE line"},
      {"no FILE", "REM x\nTITLE \"y\"\n", "line 2: the cue sheet has no FILE line"},
      {"TRACK before FILE", "TRACK 01 AUDIO\n", "line 1: TRACK before any FILE line"},
      {"INDEX before TRACK", file + "INDEX 01 00:00:00\n", "line 2: INDEX before any TRACK line"},
      {"FILE without tracks", file, "line 1: FILE has no tracks"},
      {"FILE without tracks before another", file + "FILE b.wav WAVE\n" + track1,
       "line 1: FILE has no tracks"},
      {"track 0", file + "TRACK 00 AUDIO\n", "line 2: track 00: tracks are numbered from 01"},
      {"track repeated", file + track1 + "TRACK 01 AUDIO\n",
       "line 4: track 01 follows track 01: track numbers must increase"},
      {"tracks going back", file + "TRACK 03 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n",
       "line 4: track 02 follows track 03: track numbers must increase"},
      {"data track", file + "TRACK 01 MODE1/2352\n", "line 2: track 01 is MODE1/2352, not AUDIO"},
      {"no INDEX 01, at the end", file + "TRACK 01 AUDIO\nINDEX 00 00:00:00\n",
       "line 2: track 01 has no INDEX 01"},
      {"no INDEX 01, before the next track", file + "TRACK 01 AUDIO\nTRACK 02 AUDIO\n",
       "line 2: track 01 has no INDEX 01"},
      {"frame 75", file + "TRACK 01 AUDIO\nINDEX 01 00:00:75\n",
       "line 3: time 00:00:75 has frame 75; a second has 75 frames (00-74)"},
      {"second 60", file + "TRACK 01 AUDIO\nINDEX 01 00:60:00\n",
       "line 3: time 00:60:00 has 60 seconds; a minute has 60 (00-59)"},
      {"not a time", file + "TRACK 01 AUDIO\nINDEX 01 1:2\n",
       "line 3: time \"1:2\" is not mm:ss:ff"},
      {"sign in a time", file + "TRACK 01 AUDIO\nINDEX 01 00:-1:00\n",
       "line 3: time \"00:-1:00\" is not mm:ss:ff"},
      {"INDEX 01 not after the track before",
       file + "TRACK 01 AUDIO\nINDEX 01 02:00:00\nTRACK 02 AUDIO\nINDEX 01 02:00:00\n",
       "line 5: time 02:00:00 of track 02 is not after the time before it, 02:00:00"},
      {"INDEX 00 after INDEX 01 of the track before",
       file + "TRACK 01 AUDIO\nINDEX 01 02:00:00\nTRACK 02 AUDIO\nINDEX 00 01:00:00\n",
       "line 5: time 01:00:00 of track 02 is not after the time before it, 02:00:00"},
      {"INDEX 00 after INDEX 01", file + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 00 00:00:00\n",
       "line 4: index numbers of track 01 must increase"},
      {"INDEX 01 twice", file + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:00:10\n",
       "line 4: index numbers of track 01 must increase"},
      // The time before, as the reader writes it: second 59 of minute 0.
      {"INDEX 01 at the last second of a minute, twice",
       file + "TRACK 01 AUDIO\nINDEX 01 00:59:00\nTRACK 02 AUDIO\nINDEX 01 00:59:00\n",
       "line 5: time 00:59:00 of track 02 is not after the time before it, 00:59:00"},
      {"unknown keyword", file + track1 + "GAP 00:02:00\n", "line 4: unknown keyword \"GAP\""},
      {"quote not closed", "FILE \"a.wav WAVE\n", "line 1: a quote that is not closed"},
      {"FILE without type", "FILE \"a b.wav\"\n",
       "line 1: FILE takes a path and a type: FILE \"PATH\" WAVE"},
      {"bare path with a space", "FILE a b.wav WAVE\n",
       "line 1: FILE takes a path and a type: FILE \"PATH\" WAVE"},
      {"empty path", "FILE \"\" WAVE\n", "line 1: FILE names no file"},
      {"NUL byte", file + std::string("TRACK 01\0 AUDIO\n", 16), "line 2: control character 0x00"},
      {"lone carriage return", "REM a\rFILE a.wav WAVE\n", "line 1: control character 0x0D"},
      {"Latin-1 byte", "TITLE \"Caf\xE9\"\n", "line 1: byte 0xE9 is not UTF-8"},
      {"overlong UTF-8", "TITLE \"\xC0\xAF\"\n", "line 1: byte 0xC0 is not UTF-8"},
      {"UTF-16 surrogate", "TITLE \"\xED\xA0\x80\"\n", "line 1: byte 0xED is not UTF-8"},
      {"cut UTF-8", "TITLE \xE2\x82", "line 1: a UTF-8 character cut short"},
      {"line of a megabyte", "REM " + std::string(1 << 20, 'x') + "\n" + file + track1,
       "line 1: longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all of them fail on the same source line.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parseError(c.text), c.err);
  }
}

// Text is UTF-8 and no control character but a tab: the first and last
// byte sequence of each length, either side of the surrogates, and the
// characters next to the bounds.
TEST(CueSheet, TakesEveryUtf8CharacterAndNothingElse) {
  // The bounds depend on the lead byte: after 0xE0 the second byte starts at 0xA0, after 0xED it
  // ends at 0x9F, after 0xF0 it starts at 0x90 and after 0xF4 it ends at 0x8F. A refused sequence
  // is reported by its lead byte, not by the byte that broke the rule.
  const struct {
    const char* what;
    std::string bytes;
    std::string err;  // empty: taken
  } cases[] = {
      {"tilde", "~", ""},
      {"tab", "\t", ""},
      {"DEL", "\x7F", "control character 0x7F"},
      {"unit separator", "\x1F", "control character 0x1F"},
      {"U+0080", "\xC2\x80", ""},
      {"overlong U+007F", "\xC1\xBF", "byte 0xC1 is not UTF-8"},
      {"U+07FF", "\xDF\xBF", ""},
      {"U+0800", "\xE0\xA0\x80", ""},
      {"overlong U+07FF", "\xE0\x9F\xBF", "byte 0xE0 is not UTF-8"},
      {"U+D7FF", "\xED\x9F\xBF", ""},
      {"U+DFFF", "\xED\xBF\xBF", "byte 0xED is not UTF-8"},
      {"U+E000", "\xEE\x80\x80", ""},
      {"U+FFFF", "\xEF\xBF\xBF", ""},
      {"U+10000", "\xF0\x90\x80\x80", ""},
      {"U+40000", "\xF1\x80\x80\x80", ""},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", "byte 0xF0 is not UTF-8"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", ""},
      {"U+110000", "\xF4\x90\x80\x80", "byte 0xF4 is not UTF-8"},
      {"lead byte 0xF5", "\xF5\x80\x80\x80", "byte 0xF5 is not UTF-8"},
      {"a continuation byte alone", "\x80", "byte 0x80 is not UTF-8"},
      {"a lead byte before ASCII",
       "\xC3"
       "A",
       "byte 0xC3 is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text =
        "TITLE \"a" + c.bytes + "b\"\nFILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    EXPECT_EQ(parseError(text), c.err.empty() ? "parsed" : "line 1: " + c.err);
  }
}

TEST(CueSheet, TakesTheLongestLineAllowedAndLowerCaseKeywords) {
  // "REM " is 4 bytes, so with 4092 x's the line is exactly 4096. It is ended with CRLF below,
  // which shows that the line end does not count towards the limit.
  const std::string longest = "REM " + std::string(kMaxCueLineBytes - 4, 'x');
  // The last second of a minute and the last frame of a second.
  EXPECT_EQ(parseError(longest + "\r\nfile a.wav wave\ntrack 01 audio\nindex 01 00:59:74\n"),
            "parsed");
}

TEST(CueLayout, TracksRunFromIndex01ToTheNextAndTheLastToTheEnd) {
  CueSheet sheet;
  std::string err;
  ASSERT_TRUE(parseCueSheet(kImageSheet, &sheet, &err)) << err;
  // 54000 CD frames * 588 + 100 = 31752100 samples. The last track must keep the odd 100 and not
  // be rounded to a frame.
  const std::uint64_t end = std::uint64_t{at(12, 0, 0)} * 588 + 100;  // not a whole CD frame
  CueLayout layout;
  ASSERT_TRUE(layOutCueTracks(sheet.files[0], end, &layout, &err)) << err;
  // 2410 * 588 = 1417080 samples lie before track 1's INDEX 01. Its INDEX 00 at 00:00:00 does not
  // move that start.
  EXPECT_EQ(layout.hidden, std::uint64_t{at(0, 32, 10)} * 588);
  ASSERT_EQ(layout.tracks.size(), 3u);
  // One entry more than there are tracks: each entry inside the list is both the end of one track
  // and the start of the next, so the loop also proves that no sample is skipped or shared.
  const std::uint64_t starts[] = {layout.hidden, std::uint64_t{at(5, 0, 0)} * 588,
                                  std::uint64_t{at(9, 0, 74)} * 588, end};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.tracks[i].number, i + 1);
    EXPECT_EQ(layout.tracks[i].first, starts[i]);
    EXPECT_EQ(layout.tracks[i].end, starts[i + 1]);
  }
}

TEST(CueLayout, AnIndexAtOrBeyondTheEndOfTheAudioIsMalformed) {
  CueSheet sheet;
  std::string err;
  ASSERT_TRUE(parseCueSheet(kImageSheet, &sheet, &err)) << err;
  // Frame 40574 * 588 = sample 23857512, the first of track 3.
  const std::uint64_t lastStart = std::uint64_t{at(9, 0, 74)} * 588;
  CueLayout layout;
  // The shortest audio that still fits: the last track is left with a single sample.
  EXPECT_TRUE(layOutCueTracks(sheet.files[0], lastStart + 1, &layout, &err));
  EXPECT_EQ(layout.tracks.back().end - layout.tracks.back().first, 1u);
  // The audio ends exactly on the index, then one sample before it.
  for (const std::uint64_t end : {lastStart, lastStart - 1}) {
    EXPECT_FALSE(layOutCueTracks(sheet.files[0], end, &layout, &err));
    // The successful call above filled this same layout, so finding it empty shows that a refused
    // call clears what was there.
    EXPECT_TRUE(layout.tracks.empty());
  }
  // This is the message of the second pass. 23857511 samples make 40573 whole CD frames and 587
  // samples over, so the end of the audio is rounded down to 09:00:73.
  EXPECT_EQ(err,
            "line 19: INDEX 01 of track 03 at 09:00:74 is not before the end of the audio, "
            "09:00:73");
}

TEST(CueRewrite, NamesEachCopyAndKeepsEveryOtherByte) {
  // Uneven on purpose: double spaces, a tab as separator, trailing blanks, a bare path, both kinds
  // of line end and none after the last line. All of it has to survive.
  const std::string text =
      "\xEF\xBB\xBFREM x\r\n"
      "FILE  \"01 Low Tide.wav\"\tWAVE  \r\n"
      "  TRACK 01 AUDIO\r\n"
      "    INDEX 01 00:00:00\r\n"
      "\tFILE 02.flac FLAC\n"
      "  TRACK 02 AUDIO\n"
      "    INDEX 01 00:00:00";
  CueSheet sheet;
  std::string err, out;
  ASSERT_TRUE(parseCueSheet(text, &sheet, &err)) << err;
  ASSERT_TRUE(
      rewriteCueFileNames(text, sheet, {"01 Low Tide_fixed.wav", "02_fixed.flac"}, &out, &err))
      << err;
  // Only the two paths differ from the input. The bare one gains quotes, whatever the new name
  // contains.
  EXPECT_EQ(out,
            "\xEF\xBB\xBFREM x\r\n"
            "FILE  \"01 Low Tide_fixed.wav\"\tWAVE  \r\n"
            "  TRACK 01 AUDIO\r\n"
            "    INDEX 01 00:00:00\r\n"
            "\tFILE \"02_fixed.flac\" FLAC\n"
            "  TRACK 02 AUDIO\n"
            "    INDEX 01 00:00:00");
  // The rewritten sheet reads as the same layout.
  CueSheet again;
  ASSERT_TRUE(parseCueSheet(out, &again, &err)) << err;
  EXPECT_EQ(again.files[1].path, "02_fixed.flac");
  EXPECT_EQ(tracksOf(again.files[1]), tracksOf(sheet.files[1]));

  // The longest FILE line the reader takes, and one byte more.
  const std::string longName(kMaxCueLineBytes - std::string("FILE  \"\"\tWAVE  ").size(), 'n');
  // Apart from the name the line has 15 bytes, so the name is 4096 - 15 = 4081 long. The original
  // text is passed again, not out, because the path positions in sheet belong to that text.
  EXPECT_TRUE(rewriteCueFileNames(text, sheet, {longName, "c.flac"}, &out, &err)) << err;
  EXPECT_EQ(parseError(out), "parsed");
  // At 4097 bytes the reader would refuse the line, so it must not be written.
  EXPECT_FALSE(rewriteCueFileNames(text, sheet, {longName + "n", "c.flac"}, &out, &err));
  EXPECT_EQ(err, "line 2: the FILE line naming " + longName + "n would be longer than 4096 bytes");
  // A wrong count belongs to no single line, so this message has no line number.
  EXPECT_FALSE(rewriteCueFileNames(text, sheet, {"one.wav"}, &out, &err));
  EXPECT_EQ(err, "1 names for 2 FILE lines");
  // A quote within the name would end the path early when the sheet is read again.
  EXPECT_FALSE(rewriteCueFileNames(text, sheet, {"a\"b.wav", "c.flac"}, &out, &err));
  EXPECT_EQ(err, "the name a\"b.wav cannot stand in quotes on a FILE line");
}
