// Cue sheets in the forms rippers write them, each run on the same disc
// image as the plain UTF-8 sheet: a Windows code page, UTF-16 in either
// byte order, a title's own quotes, a closing Ctrl-Z, a FILE written with
// backslashes, an image compressed after its sheet was written. Each gives
// the plain sheet's report, log.txt and copy, and a copy of its sheet that
// is the plain sheet's copy in the same form. Then an image that is refused
// when reached through a sheet, named on the line.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "tests/disc_fixture.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";

// The disc: a second of murmur, "Keep Watch Of Mirrors" at the shortest of
// its sizes (75,000,620 bytes as its own rip), silent but for its drops,
// and two seconds of murmur behind a second of pregap, which is Mirrors'.
constexpr std::uint32_t kMirrorsFrames = 31'888 * kFramesPerCdFrame;

DiscLayout sheetDisc() {
  constexpr std::uint32_t second = kFramesPerSecond;
  constexpr std::uint32_t mirrors = second, last = mirrors + kMirrorsFrames;
  DiscLayout disc;
  disc.tracks = {{1, 0, {}}, {2, mirrors, {}}, {3, last, last - second}};
  disc.frames = last + 2 * second;
  return disc;
}

std::string sheetImage(const DiscLayout& disc) {
  std::string image = silentWave(disc.frames);
  fillQuietMurmur(image, 0, disc.tracks[1].index01);
  writeDrops(image, 0, {{20'000, 1}});
  writeDrops(image, disc.tracks[1].index01,
             {{1'000, 0}, {5'000'000, 1}, {kMirrorsFrames - 1'000, 0}});
  fillQuietMurmur(image, disc.tracks[2].index01, disc.frames);
  return image;
}

// The plain sheet: UTF-8, with a dash and an accent in the performer's
// name, the byte order mark and CRLF as some rippers write them.
std::string plainSheet(const DiscLayout& disc, const std::string& file) {
  const char* const titles[] = {"Low Tide", "Keep Watch Of Mirrors", "Ember"};
  const std::string eol = "\r\n";
  std::string text = "\xEF\xBB\xBFREM GENRE Ambient" + eol;
  text += "PERFORMER \"Vandrel \xE2\x80\x93 Caf\xC3\xA9 Trio\"" + eol;
  text += "TITLE \"Vandrel 2\"" + eol;
  text += "FILE \"" + file + "\" WAVE" + eol;
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    const DiscTrack& track = disc.tracks[i];
    text += "  TRACK 0" + std::to_string(track.number) + " AUDIO" + eol;
    text += std::string("    TITLE \"") + titles[i] + "\"" + eol;
    if (track.index00) text += "    INDEX 00 " + cueTime(*track.index00) + eol;
    text += "    INDEX 01 " + cueTime(track.index01) + eol;
  }
  return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The UTF-8 `text` as UTF-16, a byte order mark in it becoming the mark of
// that order.
std::string utf16(const std::string& text, bool littleEndian) {
  std::string out;
  const auto put = [&](std::uint32_t unit) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k)
      value = value << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (value >= 0x10000) {
      put(0xD800 + ((value - 0x10000) >> 10));
      put(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      put(value);
    }
    i += length;
  }
  return out;
}

using Transform = std::function<std::string(const std::string&)>;

// A sheet form: where the run is, the image and the sheet that the plain
// run has, and what the form changes of the plain sheet, which the copy of
// the form's sheet must have changed the same way of the plain one's copy.
struct SheetForm {
  const char* what;
  std::string sheet;  // where both sheets are, as the run is given it
  std::string image;  // where both images are, beside the sheet or not
  std::string file;   // the plain sheet's FILE
  bool flac = false;
  Transform toForm;
};

class SheetFormRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    disc_ = sheetDisc();
    image_ = sheetImage(disc_);
    FlacOptions options;
    flac_ = encodeFlac(options, disc_.frames, waveSamples(image_));
  }
  static void TearDownTestSuite() {
    std::string().swap(image_);
    std::string().swap(flac_);
  }

  // Runs the plain sheet and the form in folders of their own, and holds
  // the form to the plain run; `note` is what standard error says first
  // for the form.
  static void expectAsPlain(const SheetForm& form, const std::string& note = {}) {
    SCOPED_TRACE(form.what);
    const std::string plain = plainSheet(disc_, form.file);
    const std::string& audio = form.flac ? flac_ : image_;
    TempDir plainDir("sheet-plain"), formDir("sheet-form");
    const auto place = [&](const TempDir& dir, const std::string& image, const std::string& sheet) {
      fs::create_directories((dir / image).parent_path());
      fs::create_directories((dir / form.sheet).parent_path());
      writeFile(dir / image, audio);
      writeFile(dir / form.sheet, sheet);
    };
    place(plainDir, form.image, plain);
    place(formDir, form.image, form.toForm(plain));
    const RunResult want = runProgram(BITMEND_BINARY, {form.sheet}, plainDir.path());
    const RunResult got = runProgram(BITMEND_BINARY, {form.sheet}, formDir.path());

    // The plain run repairs Mirrors and no other track.
    ASSERT_EQ(want.exitStatus, 0) << want.out << want.err;
    ASSERT_NE(want.out.find("File treated as: Keep Watch Of Mirrors\n"), std::string::npos);
    ASSERT_NE(want.out.find("\n3 samples fixed\n"), std::string::npos) << want.out;
    EXPECT_EQ(got.exitStatus, 0);
    EXPECT_EQ(maskSeconds(got.out), maskSeconds(want.out));
    EXPECT_EQ(got.err, (note.empty() ? "" : "bitmend: " + note + "\n") + want.err);
    EXPECT_EQ(readFile(formDir / "log.txt"), readFile(plainDir / "log.txt"));
    const fs::path folder = fs::path(form.sheet).parent_path();
    const std::string copy = fixedName(fs::path(form.image).filename().string(), form.flac);
    EXPECT_TRUE(readFile(formDir / folder / copy) == readFile(plainDir / folder / copy)) << copy;
    const std::string sheetCopy = fs::path(form.sheet).stem().string() + "_fixed.cue";
    EXPECT_EQ(readFile(formDir / folder / sheetCopy),
              form.toForm(readFile(plainDir / folder / sheetCopy)));
    EXPECT_EQ(sortedEntries(formDir / folder), sortedEntries(plainDir / folder));
  }

  static std::string fixedName(const std::string& image, bool flac) {
    return image.substr(0, image.rfind('.')) + (flac ? "_fixed.flac" : "_fixed.wav");
  }

  static DiscLayout disc_;
  static std::string image_, flac_;
};

DiscLayout SheetFormRun::disc_;
std::string SheetFormRun::image_;
std::string SheetFormRun::flac_;

// Windows-1252 in place of UTF-8, for the two characters the sheet has.
std::string windows1252(const std::string& text) {
  return replaced(replaced(text, "\xE2\x80\x93", "\x96"), "\xC3\xA9", "\xE9");
}

}  // namespace

// A sheet from a Western Windows, its text and its FILE name in the code
// page, for an image whose Linux name is UTF-8: the copy's sheet names the
// copy in the code page too.
TEST_F(SheetFormRun, AWindows1252Sheet) {
  expectAsPlain({"Windows-1252", "disc.cue", "Caf\xC3\xA9.wav", "Caf\xC3\xA9.wav", false,
                 [](const std::string& text) {
                   // Without its UTF-8 byte order mark, which a code page has no room for.
                   return windows1252(text.substr(3));
                 }});
}

TEST_F(SheetFormRun, AUtf16Sheet) {
  for (const bool littleEndian : {true, false}) {
    expectAsPlain({littleEndian ? "UTF-16LE" : "UTF-16BE", "disc.cue", "Caf\xC3\xA9.wav",
                   "Caf\xC3\xA9.wav", false,
                   [=](const std::string& text) { return utf16(text, littleEndian); }});
  }
}

TEST_F(SheetFormRun, ATitleWithItsOwnQuotes) {
  expectAsPlain({"quotes", "disc.cue", "disc.wav", "disc.wav", false, [](const std::string& text) {
                   return replaced(replaced(text, "Keep Watch Of", "Keep \"Watch\" Of"),
                                   "\"Vandrel 2\"", "\"Vandrel \"2\"\"");
                 }});
}

TEST_F(SheetFormRun, ASheetEndedByACtrlZ) {
  expectAsPlain({"Ctrl-Z", "disc.cue", "disc.wav", "disc.wav", false,
                 [](const std::string& text) { return text + "\x1A"; }});
}

// "..\audio\disc.wav" from a sheet in a folder of its own; the copies land
// beside the sheet as for the plain "../audio/disc.wav".
TEST_F(SheetFormRun, AFileWrittenWithBackslashes) {
  expectAsPlain({"backslashes", "sheets/disc.cue", "audio/disc.wav", "../audio/disc.wav", false,
                 [](const std::string& text) {
                   return replaced(text, "\"../audio/disc.wav\"", "\"..\\audio\\disc.wav\"");
                 }});
}

// The sheet names the WAVE the ripper wrote, since compressed to FLAC: the
// FLAC is read, standard error says so first, and the copy's sheet names
// the FLAC's copy as the plain sheet naming the FLAC does.
TEST_F(SheetFormRun, AnImageCompressedAfterItsSheetWasWritten) {
  expectAsPlain(
      {"compressed", "disc.cue", "disc.flac", "disc.flac", true,
       [](const std::string& text) { return replaced(text, "\"disc.flac\"", "\"disc.wav\""); }},
      "disc.cue, line 4: there is no disc.wav; disc.flac is read in its place");
}

// An image a sheet leads to that the load refuses is named on the line,
// with the line its own run gives, and standard error says why.
TEST(SheetFormRefusal, ARefusedImageReachedThroughASheetIsNamed) {
  std::string wave48k = silentWave(3 * kFramesPerSecond);
  writeLe32(reinterpret_cast<std::uint8_t*>(wave48k.data()) + 24, 48'000);
  writeLe32(reinterpret_cast<std::uint8_t*>(wave48k.data()) + 28, 48'000 * 4);
  const struct {
    const char* what;
    std::string bytes;
    std::string why;  // standard error, after "bitmend: "
  } cases[] = {
      {"no WAVE", "not audio at all",
       "audio/disc.wav, the FILE of sheets/disc.cue line 1, is refused: Not a WAVE file!"},
      {"no CD audio", wave48k, "audio/disc.wav: 48000 Hz; CD audio is 44100 Hz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("sheet-refused");
    fs::create_directories(dir / "audio");
    fs::create_directories(dir / "sheets");
    writeFile(dir / "audio" / "disc.wav", c.bytes);
    writeFile(dir / "sheets" / "disc.cue",
              "FILE \"..\\audio\\disc.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    const RunResult named = runProgram(BITMEND_BINARY, {"audio/disc.wav"}, dir.path());
    const RunResult r = runProgram(BITMEND_BINARY, {"sheets/disc.cue"}, dir.path());
    ASSERT_TRUE(named.out.starts_with(kBanner));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + "sheets/../audio/disc.wav: " + named.out.substr(kBanner.size()));
    EXPECT_EQ(r.err, "bitmend: " + replaced(c.why, "audio/", "sheets/../audio/") + "\n");
    EXPECT_EQ(sortedEntries(dir / "sheets"), std::vector<std::string>{"disc.cue"});
  }
}
