// Runs of the built program on disc images: a whole CD's audio in one WAVE
// or FLAC, its tracks told by a cue sheet beside it or inside it. Each
// track is reported, logged and repaired as the per-track rip of the same
// samples is on its own; the rest of the image reaches the copy as it was.
// Then the sheets that stop a run before anything is written, the disc that
// needs nothing, a sheet of one file per track, and the hint a refused
// image with a sheet beside it gets.
#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/tracks.h"
#include "tests/disc_fixture.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";
constexpr std::size_t kHeader = 44;

// The report without the scan's progress display, the line it draws over
// and over with carriage returns.
std::string withoutProgress(const std::string& out) {
  std::string kept;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = std::min(out.find('\n', start), out.size() - 1);
    const std::string line = out.substr(start, end + 1 - start);
    if (line.find('\r') == std::string::npos) kept += line;
    start = end + 1;
  }
  return kept;
}

std::string twoDigits(unsigned n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", n);
  return text;
}

std::string unknownTrack(unsigned n) {
  return "Track " + twoDigits(n) + " does not seem to be from CD Vandrel 2: left as it is.\n";
}

// The frame numbers of the repairs a log lists, in its order.
std::vector<std::uint64_t> repairedFrames(const std::string& log) {
  std::vector<std::uint64_t> frames;
  for (std::size_t at = log.find(", frame "); at != std::string::npos;
       at = log.find(", frame ", at + 1))
    frames.push_back(std::stoull(log.substr(at + 8)));
  return frames;
}

// The disc: a hidden first track of a second before track 01's INDEX 01,
// two short tracks of no known size, "Keep Watch Of Mirrors", and a short
// track behind a 2-second pregap, which belongs to Mirrors' rip as rippers
// cut it. Mirrors is near the top of its sizes (83,778,284 bytes as its own
// rip) so that the whole image, 85,013,084 bytes as a WAVE, is of no
// track's size: a FLAC of it is a disc image by its CUESHEET alone.
constexpr std::uint32_t kMirrorsFrames = 35'620 * kFramesPerCdFrame;
constexpr std::size_t kMirrors = 2;  // its place among the tracks

DiscLayout vandrelDisc() {
  constexpr std::uint32_t second = kFramesPerSecond;
  constexpr std::uint32_t one = second, two = one + 2 * second, three = two + second,
                          four = three + kMirrorsFrames;
  DiscLayout disc;
  disc.tracks = {{1, one, 0}, {2, two, {}}, {3, three, {}}, {4, four, four - 2 * second}};
  disc.frames = four + 3 * second;
  return disc;
}

// Drops in each track, from its INDEX 01. Only Mirrors' frames 3 .. M-4 can
// be repaired (a window reaches three frames either side), so the drops at
// 2 and 3, M-4 and M-3 come out otherwise when the track is cut a frame
// early or late at either end; one sits in track 04's pregap, which is
// Mirrors' audio. The drops in the other tracks, amid a murmur, must stay.
const Drops kMirrorsDrops = {
    {0, 1},
    {2, 0},
    {3, 1},
    {1'000'000, 0},
    {10'000'000, 1},
    {kMirrorsFrames - 50'000, 1},
    {kMirrorsFrames - 4, 0},
    {kMirrorsFrames - 3, 1},
    {kMirrorsFrames - 1, 0},
};
const Drops kOtherDrops[] = {{{20'000, 1}}, {{5'000, 0}}, {}, {{3'000, 1}}};
const Drops kHiddenDrops = {{10'000, 0}};

std::string vandrelImage(const DiscLayout& disc) {
  std::string image = silentWave(disc.frames);
  fillQuietMurmur(image, 0, disc.tracks[0].index01);
  writeDrops(image, 0, kHiddenDrops);
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    if (i == kMirrors) {
      writeDrops(image, disc.tracks[i].index01, kMirrorsDrops);
    } else {
      fillQuietMurmur(image, disc.tracks[i].index01, disc.end(i));
      writeDrops(image, disc.tracks[i].index01, kOtherDrops[i]);
    }
  }
  return image;
}

// The disc image once, the Mirrors rip cut from it repaired on its own
// once, and each form of the image repaired against that.
class DiscRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    disc_ = vandrelDisc();
    image_ = vandrelImage(disc_);
    alone_ = new TempDir("disc-alone");
    const std::uint32_t first = disc_.tracks[kMirrors].index01, end = disc_.end(kMirrors);
    writeFile(*alone_ / "mirrors.wav", trackRip(image_, first, end));
    aloneRun_ = runProgram(BITMEND_BINARY, {"mirrors.wav"}, alone_->path());
    aloneLog_ = readFile(*alone_ / "log.txt");
    const std::string copy = readFile(*alone_ / "mirrors_fixed.wav");
    ASSERT_EQ(copy.size(), kHeader + 4 * std::size_t{end - first});
    repaired_ = image_;
    repaired_.replace(kHeader + 4 * std::size_t{first}, copy.size() - kHeader, copy, kHeader);
  }
  static void TearDownTestSuite() {
    delete alone_;
    std::string().swap(image_);
    std::string().swap(repaired_);
  }

  // What `bitmend NAME` prints for the disc: the Mirrors section is the rip's
  // run from its title through its totals.
  static std::string wantReport(const std::string& name) {
    const std::string& alone = aloneRun_.out;
    const std::size_t from = alone.find("File treated as: ");
    const std::size_t to = alone.find("Writing fixed file...\n");
    std::string out = kBanner;
    for (std::size_t i = 0; i < disc_.tracks.size(); ++i) {
      const unsigned n = disc_.tracks[i].number;
      out += (i > 0 ? "\n" : "") + name + ", track " + twoDigits(n) + ":\n";
      out += i == kMirrors ? alone.substr(from, to - from) : unknownTrack(n);
    }
    return out + "\nWriting fixed file...\nN seconds elapsed\n";
  }

  static void expectReportAndLog(const RunResult& r, const fs::path& dir, const std::string& name) {
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(maskSeconds(r.out), wantReport(name));
    EXPECT_EQ(readFile(dir / "log.txt"), name + ", track 03:\n" + aloneLog_);
  }

  // The copy's samples from `at` on, the hidden track and each track
  // against the image with only Mirrors repaired as its rip was.
  static void expectTracks(const std::string& copy, std::size_t at) {
    ASSERT_EQ(copy.size() - at, repaired_.size() - kHeader);
    const auto same = [&](std::uint32_t first, std::uint32_t end) {
      const std::size_t length = 4 * std::size_t{end - first};
      return copy.compare(at + 4 * std::size_t{first}, length, repaired_,
                          kHeader + 4 * std::size_t{first}, length) == 0;
    };
    EXPECT_TRUE(same(0, disc_.tracks[0].index01)) << "the hidden track";
    for (std::size_t i = 0; i < disc_.tracks.size(); ++i)
      EXPECT_TRUE(same(disc_.tracks[i].index01, disc_.end(i))) << "track " << i + 1;
  }

  // A FLAC copy by frame surgery: every metadata block as it was but
  // STREAMINFO's frame sizes and signature, every frame no repair touched
  // byte for byte, and the whole decoding to the repaired image.
  static void expectFlacSurgery(const std::string& input, const std::string& copy) {
    const std::vector<RawFlacBlock> in = flacBlocks(input), out = flacBlocks(copy);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      SCOPED_TRACE(i);
      if (in[i].type == FLAC__METADATA_TYPE_STREAMINFO) {
        EXPECT_EQ(out[i].body.substr(0, 4), in[i].body.substr(0, 4));    // block sizes
        EXPECT_EQ(out[i].body.substr(10, 8), in[i].body.substr(10, 8));  // format, length
      } else {
        EXPECT_TRUE(out[i] == in[i]);
      }
    }
    const std::vector<FlacFrameSpan> before = flacFrames(input), after = flacFrames(copy);
    ASSERT_EQ(after.size(), before.size());
    std::size_t encoded = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      const std::size_t at = kHeader + 4 * before[i].firstSample;
      const std::size_t length = 4 * std::size_t{before[i].blockSize};
      if (repaired_.compare(at, length, image_, at, length) != 0) {
        ++encoded;
        continue;
      }
      EXPECT_TRUE(copy.compare(after[i].offset, after[i].length, input, before[i].offset,
                               before[i].length) == 0)
          << "frame " << i;
    }
    EXPECT_GT(encoded, 0u);
    const DecodedFlac decoded = decodeFlac(copy);
    EXPECT_TRUE(decoded.ok);
    expectTracks(decoded.samples, 0);
  }

  static std::string encodeImage(bool withCueSheet) {
    FlacOptions options;
    options.metadata = {vorbisComment({"ALBUM=Vandrel 2", "ARTIST=Vandrel"}), padding(300)};
    if (withCueSheet)
      options.metadata.insert(options.metadata.begin() + 1, discCueSheetBlock(disc_));
    const std::string flac = encodeFlac(options, disc_.frames, waveSamples(image_));
    for (FLAC__StreamMetadata* block : options.metadata) FLAC__metadata_object_delete(block);
    return flac;
  }

  static DiscLayout disc_;
  static std::string image_, repaired_;
  static TempDir* alone_;
  static RunResult aloneRun_;
  static std::string aloneLog_;
};

DiscLayout DiscRun::disc_;
std::string DiscRun::image_;
std::string DiscRun::repaired_;
TempDir* DiscRun::alone_ = nullptr;
RunResult DiscRun::aloneRun_;
std::string DiscRun::aloneLog_;

}  // namespace

// The fixture itself: the sizes that make it a disc, and the Mirrors rip's
// repairs being the ones that tell a track cut a frame off.
TEST_F(DiscRun, MirrorsRipAloneRepairsTheDropsJustInsideItsEdges) {
  EXPECT_EQ(trackForSize(image_.size()), TrackNone);
  EXPECT_EQ(trackForSize(kHeader + 4 * std::uint64_t{kMirrorsFrames}), TrackMirrors);
  ASSERT_EQ(aloneRun_.exitStatus, 0) << aloneRun_.out << aloneRun_.err;
  EXPECT_EQ(repairedFrames(aloneLog_),
            (std::vector<std::uint64_t>{3, 1'000'000, 10'000'000, kMirrorsFrames - 50'000,
                                        kMirrorsFrames - 4}));
}

TEST_F(DiscRun, WaveImageBesideItsCueSheet) {
  TempDir dir("disc-wave");
  writeFile(dir / "disc.wav", image_);
  writeFile(dir / "disc.cue", discCueSheet(disc_, "disc.wav"));
  const RunResult r = runProgram(BITMEND_BINARY, {"disc.cue"}, dir.path());
  expectReportAndLog(r, dir.path(), "disc.cue");
  const std::string copy = readFile(dir / "disc_fixed.wav");
  EXPECT_EQ(copy.substr(0, kHeader), image_.substr(0, kHeader));
  expectTracks(copy, kHeader);
  // The copy's sheet is the sheet naming the copy, quoted.
  EXPECT_EQ(readFile(dir / "disc_fixed.cue"), discCueSheet(disc_, "\"disc_fixed.wav\""));
  EXPECT_EQ(sortedEntries(dir.path()),
            (std::vector<std::string>{"disc.cue", "disc.wav", "disc_fixed.cue", "disc_fixed.wav",
                                      "log.txt"}));
}

TEST_F(DiscRun, FlacImageWithItsCueSheetInside) {
  TempDir dir("disc-flac");
  const std::string flac = encodeImage(true);
  writeFile(dir / "disc.flac", flac);
  const RunResult r = runProgram(BITMEND_BINARY, {"disc.flac"}, dir.path());
  expectReportAndLog(r, dir.path(), "disc.flac");
  expectFlacSurgery(flac, readFile(dir / "disc_fixed.flac"));
  EXPECT_EQ(sortedEntries(dir.path()),
            (std::vector<std::string>{"disc.flac", "disc_fixed.flac", "log.txt"}));
}

// A sheet as some rippers write it on Windows, naming a FLAC in a folder of
// its own: the copies land beside the sheet, the sheet's line ends and byte
// order mark kept.
TEST_F(DiscRun, CrlfCueSheetWithByteOrderMarkNamingAFlacInAnotherFolder) {
  TempDir dir("disc-cue-flac");
  const std::string flac = encodeImage(false);
  fs::create_directory(dir / "audio");
  writeFile(dir / "audio" / "disc.flac", flac);
  writeFile(dir / "album.cue", discCueSheet(disc_, "\"audio/disc.flac\"", "\r\n", true));
  const RunResult r = runProgram(BITMEND_BINARY, {"album.cue"}, dir.path());
  expectReportAndLog(r, dir.path(), "album.cue");
  expectFlacSurgery(flac, readFile(dir / "disc_fixed.flac"));
  EXPECT_EQ(readFile(dir / "album_fixed.cue"),
            discCueSheet(disc_, "\"disc_fixed.flac\"", "\r\n", true));
  EXPECT_EQ(sortedEntries(dir.path()),
            (std::vector<std::string>{"album.cue", "album_fixed.cue", "audio", "disc_fixed.flac",
                                      "log.txt"}));
  EXPECT_EQ(sortedEntries(dir / "audio"), std::vector<std::string>{"disc.flac"});
}

namespace {

// Three seconds of murmur as a WAVE, of no track's size.
std::string shortImage() {
  constexpr std::uint32_t frames = 3 * kFramesPerSecond;
  std::string image = silentWave(frames);
  fillQuietMurmur(image, 0, frames);
  return image;
}

// Bytes that are no text, NULs among them, from a fixed seed.
std::string garbage(std::size_t count) {
  std::string bytes(1, '\0');
  std::uint32_t state = 12345;
  while (bytes.size() < count) {
    state = state * 1'103'515'245u + 12'345u;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace

TEST(DiscCueSheet, MalformedSheetsStopTheRunAtTheirLineAndWriteNothing) {
  const std::string track01 = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  const std::string head = "FILE \"disc.wav\" WAVE\n" + track01;
  const struct {
    const char* what;
    std::string sheet;
    unsigned line;
  } cases[] = {
      {"no FILE line", "REM GENRE Ambient\nTITLE \"Vandrel 2\"\n", 2},
      {"a FILE that does not exist", "REM DATE 2009\nFILE \"gone.wav\" WAVE\n" + track01, 2},
      {"a FILE that is a folder", "REM DATE 2009\nFILE \"folder.wav\" WAVE\n" + track01, 2},
      {"a FILE naming the sheet itself", "REM DATE 2009\nFILE \"disc.cue\" WAVE\n" + track01, 2},
      {"a track without INDEX 01", head + "  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n", 4},
      {"frame 75", head + "  TRACK 02 AUDIO\n    INDEX 01 00:01:75\n", 5},
      {"times out of order",
       "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:02:00\n"
       "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
       5},
      {"INDEX 01 beyond the end of the audio", head + "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n",
       5},
      {"TRACK 00", "FILE \"disc.wav\" WAVE\n  TRACK 00 AUDIO\n    INDEX 01 00:00:00\n", 2},
      {"binary garbage", "REM ripped\n" + garbage(300), 2},
      {"a line of a megabyte", head + "REM " + std::string(1 << 20, 'x') + "\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("disc-bad-cue");
    writeFile(dir / "disc.wav", shortImage());
    fs::create_directory(dir / "folder.wav");
    writeFile(dir / "disc.cue", c.sheet);
    const std::vector<std::string> before = sortedEntries(dir.path());
    const RunResult r = runProgram(BITMEND_BINARY, {"disc.cue"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    ASSERT_TRUE(r.out.starts_with(kBanner)) << r.out;
    const std::string said = r.out.substr(kBanner.size());
    EXPECT_TRUE(said.starts_with("Cue sheet disc.cue, line " + std::to_string(c.line) + ": "))
        << said;
    // One line, which quotes none of a long or binary line back.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_LT(said.size(), 200u);
    EXPECT_TRUE(said.ends_with("\n"));
    EXPECT_EQ(sortedEntries(dir.path()), before);
  }
}

// A disc of tracks of no known size, a clean one and one scanned that holds
// no drop: no copy, and log.txt only where a track was scanned.
TEST(DiscNoRepair, NoCopyIsWrittenWhenNoTrackGetsARepair) {
  constexpr std::uint32_t second = kFramesPerSecond;
  // 105,000,380 bytes as its own rip, the last 80,000,044.
  constexpr std::uint32_t lowTide = 44'643 * kFramesPerCdFrame, mirrors = 20'000'000;
  const std::string mirrorsSection =
      "File treated as: Keep Watch Of Mirrors\n\n"
      "0 suspicious samples in left channel\n"
      "0 suspicious samples in right channel\n"
      "0 samples fixed\n";
  struct Case {
    const char* what;
    DiscLayout disc;
    std::vector<std::string> reports;
    std::string log;
  };
  std::vector<Case> cases(2);
  // Numbered 09 and 12, as the sheet numbers them: one digit and two.
  cases[0].what = "tracks of no known size";
  cases[0].disc.tracks = {{9, 0, {}}, {12, 2 * second, {}}};
  cases[0].disc.frames = 3 * second;
  cases[0].reports = {unknownTrack(9), unknownTrack(12)};
  cases[1].what = "a clean track and a scanned one without drops";
  cases[1].disc.tracks = {{1, 0, {}}, {2, second, {}}, {3, second + lowTide, {}}};
  cases[1].disc.frames = second + lowTide + mirrors;
  cases[1].reports = {unknownTrack(1), "Low Tide does not have any incorrect samples!\n",
                      mirrorsSection};
  cases[1].log =
      "disc.cue, track 03:\n\n0 suspicious samples in left channel\n"
      "0 suspicious samples in right channel\n0 samples fixed\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("disc-no-repair");
    // Silent but for the murmur of the first track, and sparse.
    std::string first = silentWave(c.disc.end(0));
    fillQuietMurmur(first, 0, c.disc.end(0));
    writeDrops(first, 0, {{10'000, 1}});
    const std::vector<std::uint8_t> header = canonicalHeader(c.disc.frames);
    first.replace(0, kHeader, std::string(header.begin(), header.end()));
    writeFile(dir / "disc.wav", first);
    fs::resize_file(dir / "disc.wav", kHeader + 4 * std::uint64_t{c.disc.frames});
    writeFile(dir / "disc.cue", discCueSheet(c.disc, "\"disc.wav\""));
    const RunResult r = runProgram(BITMEND_BINARY, {"disc.cue"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    std::string want = kBanner;
    for (std::size_t i = 0; i < c.reports.size(); ++i)
      want += std::string(i > 0 ? "\n" : "") + "disc.cue, track " +
              twoDigits(c.disc.tracks[i].number) + ":\n" + c.reports[i];
    want += "\nNo track needs a repair: no copy written.\nN seconds elapsed\n";
    EXPECT_EQ(withoutProgress(maskSeconds(r.out)), want);
    std::vector<std::string> files = {"disc.cue", "disc.wav"};
    if (!c.log.empty()) files.push_back("log.txt");
    EXPECT_EQ(sortedEntries(dir.path()), files);
    EXPECT_EQ(readFile(dir / "log.txt"), c.log);
  }
}

// A sheet is read up to 1 MiB: one of exactly that is taken, one byte more
// is refused at the line the byte stands on, nothing written.
TEST(DiscCueSheet, ASheetOfOneMiBIsReadAndOneByteMoreIsRefused) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  DiscLayout disc;
  disc.tracks = {{1, 0, {}}};
  disc.frames = 3 * kFramesPerSecond;
  std::string sheet = discCueSheet(disc, "\"disc.wav\"");
  const std::string rem = "REM " + std::string(59, 'x') + "\n";
  while (sheet.size() + rem.size() <= kMiB) sheet += rem;
  sheet += "REM " + std::string(kMiB - sheet.size() - 5, 'y') + "\n";
  ASSERT_EQ(sheet.size(), kMiB);
  const auto lines = static_cast<std::size_t>(std::count(sheet.begin(), sheet.end(), '\n'));
  for (const bool longer : {false, true}) {
    SCOPED_TRACE(longer ? "1 MiB and a byte" : "1 MiB");
    TempDir dir("disc-sheet-size");
    writeFile(dir / "disc.wav", shortImage());
    writeFile(dir / "disc.cue", longer ? sheet + "R" : sheet);
    const RunResult r = runProgram(BITMEND_BINARY, {"disc.cue"}, dir.path());
    if (!longer) {
      EXPECT_EQ(r.exitStatus, 0) << r.out;
      EXPECT_NE(r.out.find(unknownTrack(1)), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + "Cue sheet disc.cue, line " + std::to_string(lines + 1) +
                         ": the sheet goes on past 1 MiB, which no cue sheet does\n");
    EXPECT_EQ(sortedEntries(dir.path()), (std::vector<std::string>{"disc.cue", "disc.wav"}));
  }
}

// One FILE a track is the sheet of per-track rips: the run is the album
// run over them, named from the sheet's folder, but as in a disc image a
// track of no known size is left as it is and does not fail the run, and
// the sheet gets a copy naming each repaired track's copy.
TEST(DiscCueSheet, OneFilePerTrackIsTheAlbumRunOverTheFiles) {
  // b.wav is a silent Mirrors rip with one drop, which gets a copy; under
  // the sanitizers, whose two scans of it would cost half a minute, a
  // silent Low Tide rip, which gets its verdict alone.
  constexpr bool scanned = !kSanitizedBuild;
  constexpr std::uint32_t frames = scanned ? 20'000'000 : 26'750'000;
  const auto writeRips = [](const fs::path& dir) {
    fs::create_directory(dir);
    writeFile(dir / "a.wav", shortImage());
    const std::vector<std::uint8_t> header = canonicalHeader(frames);
    writeFile(dir / "b.wav", std::string(header.begin(), header.end()));
    fs::resize_file(dir / "b.wav", kHeader + 4 * std::uint64_t{frames});
    std::string drop = silentWave(1);
    writeDrops(drop, 0, {{0, 1}});
    std::fstream file(dir / "b.wav", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(kHeader + 4 * 5'000'000);
    file.write(drop.data() + kHeader, 4);
  };
  TempDir viaSheet("disc-split-cue"), named("disc-split-named");
  writeRips(viaSheet / "rips");
  writeRips(named / "rips");
  const std::string sheetText =
      "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
  writeFile(viaSheet / "rips" / "split.cue", sheetText);
  const RunResult sheet = runProgram(BITMEND_BINARY, {"rips/split.cue"}, viaSheet.path());
  const RunResult album = runProgram(BITMEND_BINARY, {"rips/a.wav", "rips/b.wav"}, named.path());
  ASSERT_NE(album.out.find(scanned ? "1 samples fixed" : "Low Tide does not have"),
            std::string::npos)
      << withoutProgress(album.out);
  EXPECT_EQ(album.exitStatus, 1);
  EXPECT_EQ(sheet.exitStatus, 0);
  EXPECT_EQ(sheet.err, album.err);
  std::string albumOut = maskSeconds(album.out);
  const std::string refused = "rips/a.wav:\nFile does not seem to be from CD Vandrel 2!\n";
  ASSERT_EQ(albumOut.find(refused), kBanner.size()) << withoutProgress(albumOut);
  albumOut.replace(kBanner.size(), refused.size(), "rips/a.wav:\n" + unknownTrack(1));
  EXPECT_TRUE(maskSeconds(sheet.out) == albumOut) << withoutProgress(sheet.out);
  EXPECT_EQ(readFile(viaSheet / "log.txt"), readFile(named / "log.txt"));
  EXPECT_TRUE(readFile(viaSheet / "rips" / "b_fixed.wav") ==
              readFile(named / "rips" / "b_fixed.wav"));
  if (scanned) {
    EXPECT_EQ(sortedEntries(viaSheet / "rips"),
              (std::vector<std::string>{"a.wav", "b.wav", "b_fixed.wav", "split.cue",
                                        "split_fixed.cue"}));
    std::string copyText = sheetText;
    copyText.replace(copyText.find("\"b.wav\""), 7, "\"b_fixed.wav\"");
    EXPECT_EQ(readFile(viaSheet / "rips" / "split_fixed.cue"), copyText);
  } else {
    EXPECT_EQ(sortedEntries(viaSheet / "rips"),
              (std::vector<std::string>{"a.wav", "b.wav", "split.cue"}));
  }
}

// A WAVE of no track's size is refused as it always was; with a sheet of
// the same name beside it, a word on standard error says where to look.
TEST(DiscHint, RefusedImageWithASheetBesideItPointsToTheSheet) {
  for (const bool sheetBeside : {true, false}) {
    SCOPED_TRACE(sheetBeside ? "disc.cue beside it" : "no sheet");
    TempDir dir("disc-hint");
    writeFile(dir / "disc.wav", shortImage());
    if (sheetBeside)
      writeFile(dir / "disc.cue", "FILE \"disc.wav\" WAVE\n" +
                                      std::string("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
    const std::vector<std::string> before = sortedEntries(dir.path());
    const RunResult r = runProgram(BITMEND_BINARY, {"disc.wav"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + "File does not seem to be from CD Vandrel 2!\n");
    if (sheetBeside) {
      EXPECT_NE(r.err.find("cue sheet"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(sortedEntries(dir.path()), before);
  }
}

// A FLAC image whose STREAMINFO claims more audio than a CD holds (an hour
// of silence takes a few kilobytes of frames, so such a file is cheap to
// make) is refused before a frame is decoded, named as it, through its own
// sheet or one beside it, which names the file on the line; nothing is
// written.
TEST(DiscLimits, AFlacImageClaimingMoreThanACdHoldsIsRefusedBeforeItIsDecoded) {
  DiscLayout disc;
  disc.tracks = {{1, 0, {}}};
  disc.frames = 3 * kFramesPerSecond;
  FlacOptions options;
  options.metadata = {discCueSheetBlock(disc)};
  std::string flac = encodeFlac(options, disc.frames, waveSamples(silentWave(disc.frames)));
  FLAC__metadata_object_delete(options.metadata.front());
  setTotalSamples(flac, std::uint64_t{1} << 30);
  const std::string refused = "File does not seem to be from CD Vandrel 2!\n";
  const std::string why =
      ": its STREAMINFO gives 1073741824 samples, more than a CD's 264599412 (99:59:74)\n";
  for (const bool sheetBeside : {false, true}) {
    SCOPED_TRACE(sheetBeside ? "a sheet beside it" : "its own sheet");
    TempDir dir("disc-too-long");
    writeFile(dir / "long.flac", flac);
    if (sheetBeside) writeFile(dir / "disc.cue", discCueSheet(disc, "long.flac"));
    const std::vector<std::string> before = sortedEntries(dir.path());
    const RunResult r =
        runProgram(BITMEND_BINARY, {sheetBeside ? "disc.cue" : "long.flac"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + (sheetBeside ? "long.flac: " : "") + refused);
    EXPECT_EQ(r.err, "bitmend: long.flac" + why);
    EXPECT_EQ(sortedEntries(dir.path()), before);
  }
}

// A WAVE of no track's size is refused from its header and size alone: it
// is not searched for a FLAC sheet, however large (a sparse file of 4 GB).
TEST(DiscLimits, ALargeWaveOfNoTracksSizeIsRefusedFromItsHeader) {
  TempDir dir("disc-large-wave");
  constexpr std::uint64_t kBytes = 4'300'000'000;
  const std::vector<std::uint8_t> header =
      canonicalHeader(static_cast<std::uint32_t>((kBytes - kHeader) / 4));
  writeFile(dir / "big.wav", std::string(header.begin(), header.end()));
  fs::resize_file(dir / "big.wav", kBytes);
  const RunResult r = runProgram(BITMEND_BINARY, {"big.wav"}, dir.path());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, kBanner + "File does not seem to be from CD Vandrel 2!\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sortedEntries(dir.path()), std::vector<std::string>{"big.wav"});
}
