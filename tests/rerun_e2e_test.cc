// Runs of the built program in a folder it has already run in: the glob
// that named the rips now names their copies too. A copy is told from a
// rip by its samples, so the run again is the same run, and anything in a
// copy's place that is not its copy is still never replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

using Drops = std::vector<std::pair<std::uint32_t, int>>;  // (frame, channel)

// At four bytes a frame after a 44-byte header these give WAVE files of 80,000,044, 92,000,044 and
// 107,000,044 bytes. The program repairs rips of the first two lengths and makes no copy for the
// third.
constexpr std::uint32_t kMirrorsFrames = 20'000'000;
constexpr std::uint32_t kLanternsFrames = 23'000'000;
constexpr std::uint32_t kLowTideFrames = 26'750'000;

// The byte where a sample starts in a WAVE rip, the two channels interleaved. Frame 1,000,000 of
// channel 1 lies at 44 + 4,000,000 + 2 = 4,000,046.
std::uint64_t samplePositionOf(std::uint32_t frame, int channel) {
  return 44 + 4 * static_cast<std::uint64_t>(frame) + 2 * static_cast<std::uint64_t>(channel);
}

// A silent WAVE rip of `frames` frames (sparse), with the given samples set.
void writeSilentRip(const fs::path& path, std::uint32_t frames, const Drops& drops,
                    const char* value = "\x00\xc0") {
  const std::vector<std::uint8_t> header = canonicalHeader(frames);
  writeFile(path, std::string(header.begin(), header.end()));
  fs::resize_file(path, 44 + 4 * static_cast<std::uint64_t>(frames));
  // Opened for reading and writing, since opening for output alone would empty the file just
  // sized.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [frame, channel] : drops) {
    file.seekp(static_cast<std::streamoff>(samplePositionOf(frame, channel)));
    // The length is given because the default value begins with a zero byte. Its two bytes, low
    // byte first, are 0xC000, or -16384: a silent sample lowered by 16,384.
    file.write(value, 2);
  }
}

// A silent FLAC rip of Keep Watch Of Mirrors' length with the given samples.
std::string silentFlac(const Drops& drops, std::int32_t value = -16384) {
  return encodeFlac(FlacOptions{}, kMirrorsFrames,
                    [&](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
                      for (std::uint32_t i = 0; i < 2 * count; ++i) out[i] = 0;
                      // The samples are asked for a block at a time, so each drop is placed in the
                      // block that holds it. In a block of 4,096 frames starting at 699,000, the
                      // drop at frame 700,000 of channel 0 goes to out[2000].
                      for (const auto& [frame, channel] : drops)
                        if (frame >= first && frame < first + count)
                          out[2 * (frame - first) + static_cast<unsigned>(channel)] = value;
                    });
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What `bitmend *.flac *.wav` names: each pattern's matches in order. In
// the C locale a rip comes before its copy ('.' < '_'); most other locales
// collate the punctuation away and put the copy first.
std::vector<std::string> glob(const fs::path& dir, bool copiesFirst) {
  std::vector<std::string> names;
  for (const char* type : {".flac", ".wav"}) {
    std::vector<std::string> matches;
    for (const std::string& name : entries(dir))
      if (name.ends_with(type)) matches.push_back(name);
    // The names come sorted by byte, rip first. The stable sort moves copies ahead and keeps the
    // order otherwise: lanterns.wav, lanterns_fixed.wav, lowtide.wav becomes lanterns_fixed.wav,
    // lanterns.wav, lowtide.wav.
    if (copiesFirst) {
      std::stable_sort(
          matches.begin(), matches.end(), [](const std::string& a, const std::string& b) {
            return a.find("_fixed") != std::string::npos && b.find("_fixed") == std::string::npos;
          });
    }
    names.insert(names.end(), matches.begin(), matches.end());
  }
  return names;
}

}  // namespace

// The first run makes the copies and the log; each further run over the whole folder must leave
// the same names and bytes. The lone run of a copy comes last, as it adds a file that the
// comparisons before it would not allow.
TEST(Rerun, AnAlbumRunAgainGivesTheSameCopiesLogAndExitStatus) {
  TempDir dir("rerun");
  writeFile(dir / "mirrors.flac", silentFlac({{700'000, 0}, {9'000'000, 1}}));
  const Drops lanternsDrops = {{1'000'000, 1}, {20'000'000, 0}};
  writeSilentRip(dir / "lanterns.wav", kLanternsFrames, lanternsDrops);
  writeSilentRip(dir / "lowtide.wav", kLowTideFrames, {});

  const RunResult first = runProgram(BITMEND_BINARY, glob(dir.path(), false), dir.path());
  ASSERT_EQ(first.exitStatus, 0) << first.out;
  ASSERT_EQ(first.err, "");
  // The exact list also relies on runProgram removing its own capture files before it returns.
  const std::vector<std::string> files = {"lanterns.wav", "lanterns_fixed.wav",
                                          "log.txt",      "lowtide.wav",
                                          "mirrors.flac", "mirrors_fixed.flac"};
  ASSERT_EQ(entries(dir.path()), files);
  std::vector<std::string> after;
  for (const std::string& name : files) after.push_back(readFile(dir / name));
  // The copies hold repairs, so a copy is not just its rip again.
  ASSERT_NE(readFile(dir / "log.txt").find("mirrors.flac:\n1 suspicious"), std::string::npos);
  ASSERT_NE(readFile(dir / "lanterns_fixed.wav"), readFile(dir / "lanterns.wav"));

  // Each pass works on what the pass before left, so a change that builds up from run to run would
  // show as well.
  for (const bool copiesFirst : {false, true, false}) {
    SCOPED_TRACE(copiesFirst ? "copies named first" : "rips named first");
    const std::vector<std::string> names = glob(dir.path(), copiesFirst);
    ASSERT_EQ(names.size(), 5u);
    const RunResult again = runProgram(BITMEND_BINARY, names, dir.path());
    EXPECT_EQ(again.exitStatus, 0) << again.out;
    EXPECT_EQ(again.err, "");
    EXPECT_NE(again.out.find("mirrors_fixed.flac:\n"
                             "File is an earlier repaired copy of mirrors.flac: not scanned.\n"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("lanterns_fixed.wav:\n"
                             "File is an earlier repaired copy of lanterns.wav: not scanned.\n"),
              std::string::npos);
    EXPECT_EQ(entries(dir.path()), files);  // no _fixed_fixed
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both files on a mismatch, and
    // some are over 90 MB.
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(readFile(dir / files[i]) == after[i]) << files[i];
  }

  // A copy named alone is repaired as asked, with a word on standard error.
  const RunResult alone = runProgram(BITMEND_BINARY, {"mirrors_fixed.flac"}, dir.path());
  EXPECT_EQ(alone.exitStatus, 0);
  EXPECT_EQ(alone.err,
            "bitmend: mirrors_fixed.flac looks like a repaired copy of mirrors.flac; repairing "
            "it again can change samples that are right\n");
  EXPECT_TRUE(fs::exists(dir / "mirrors_fixed_fixed.flac"));
}

// Both files are named, so a_fixed.wav is at once a rip to read and the place where a.wav's copy
// goes. In the accepted cases each sample equals the rip's or lies 16,384 above it; in the others
// the rip is refused and the file must keep its bytes.
TEST(Rerun, OnlyAnEarlierCopyOfTheRipTakesItsCopysPlace) {
  const Drops drops = {{1'000'000, 0}, {5'000'000, 1}};
  const std::string ripNamedA = "a.wav";
  // It decodes to the repaired samples exactly, so the refusal in its case comes from the file
  // format and not from the sound.
  const std::string repairedFlac = silentFlac({});
  const struct {
    const char* what;
    std::uint32_t ripFrames;
    // What lies in a_fixed.wav: a WAVE of the rip's size with these samples
    // set to `value`, or else these bytes.
    Drops copySamples;
    // Null means that copySamples is not used: the file is then made from bytes or, where those
    // are empty too, as a plain duplicate of the rip.
    const char* value;
    std::string bytes;
    bool isCopy;
  } cases[] = {
      {"the rip repaired", kMirrorsFrames, {}, "\x00\x00", {}, true},
      {"the rip itself", kMirrorsFrames, drops, "\x00\xc0", {}, true},
      {"one sample raised where the rip was right",
       kMirrorsFrames,
       {{7'000'000, 0}},
       "\x00\x40",
       {},
       true},
      {"one sample 16,384 below the rip", kMirrorsFrames, {{7'000'000, 0}}, "\x00\xc0", {}, false},
      {"one sample one above the rip's", kMirrorsFrames, {{7'000'000, 1}}, "\x01\x00", {}, false},
      {"the repaired samples as FLAC", kMirrorsFrames, {}, nullptr, repairedFlac, false},
      // A clean track is never scanned and gets no copy, whatever lies in
      // the copy's place.
      {"a Low Tide rip beside its twin", kLowTideFrames, {}, nullptr, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("near_copy");
    const Drops ripDrops = c.ripFrames == kMirrorsFrames ? drops : Drops{};
    writeSilentRip(dir / "a.wav", c.ripFrames, ripDrops);
    if (!c.bytes.empty()) {
      writeFile(dir / "a_fixed.wav", c.bytes);
    } else if (c.value == nullptr) {
      fs::copy_file(dir / "a.wav", dir / "a_fixed.wav");
    } else {
      writeSilentRip(dir / "a_fixed.wav", c.ripFrames, c.copySamples, c.value);
    }
    const std::string held = readFile(dir / "a_fixed.wav");

    const RunResult r = runProgram(BITMEND_BINARY, {"a.wav", "a_fixed.wav"}, dir.path());
    if (c.isCopy) {
      EXPECT_EQ(r.exitStatus, 0) << r.out;
      EXPECT_NE(r.out.find("\n\na_fixed.wav:\nFile is an earlier repaired copy of a.wav: not "
                           "scanned.\n"),
                std::string::npos)
          << r.out;
      // The wanted copy is the rip with its drops, at bytes 4,000,044 and 20,000,046, set to zero,
      // as -16,384 raised by 16,384 is 0. This must hold too where the file began as the bare rip
      // or had an extra sample raised, so an accepted copy ends up as a fresh repair would make
      // it.
      std::string repaired = readFile(dir / "a.wav");
      for (const auto& [frame, channel] : drops)
        repaired.replace(samplePositionOf(frame, channel), 2, "\0\0", 2);
      EXPECT_TRUE(readFile(dir / "a_fixed.wav") == repaired);
      EXPECT_EQ(readFile(dir / "log.txt").find("a_fixed.wav:"), std::string::npos);
    } else {
      EXPECT_EQ(r.exitStatus, 1);
      // One search for the whole stretch, so it also checks that the refusal of a.wav stands
      // directly before the section of a_fixed.wav.
      EXPECT_TRUE(r.out.find("a.wav:\nRip a.wav refused: its copy a_fixed.wav would replace the "
                             "named rip a_fixed.wav!\n\na_fixed.wav:\n") != std::string::npos)
          << r.out;
      EXPECT_TRUE(readFile(dir / "a_fixed.wav") == held);
    }
    EXPECT_EQ(r.err, "");
  }
}

// The warning needs both the rip beside the copy and a difference between their samples. In each
// case the program still exits with 0 and writes a copy of the copy, even where the file is all
// silence.
TEST(Rerun, ACopyNamedAloneIsRepairedAndOnlyARepairedOneIsToldOf) {
  const struct {
    const char* what;
    bool ripBeside;
    bool copyRaised;  // the copy is the rip repaired, not the rip as it is
    bool told;
  } cases[] = {
      {"its rip beside it", true, true, true},
      {"its rip gone", false, true, false},
      {"a copy with nothing repaired", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("copy_alone");
    const Drops drops = {{1'000'000, 0}};
    // The dot inside the name checks that the suffix goes before the last extension: take.one.wav
    // pairs with take.one_fixed.wav.
    writeSilentRip(dir / "take.one.wav", kMirrorsFrames, drops);
    writeSilentRip(dir / "take.one_fixed.wav", kMirrorsFrames, c.copyRaised ? Drops{} : drops);
    if (!c.ripBeside) fs::remove(dir / "take.one.wav");

    const RunResult r = runProgram(BITMEND_BINARY, {"take.one_fixed.wav"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, c.told ? "bitmend: take.one_fixed.wav looks like a repaired copy of "
                              "take.one.wav; repairing it again can change samples that are "
                              "right\n"
                            : "");
    EXPECT_TRUE(fs::exists(dir / "take.one_fixed_fixed.wav"));
  }
}

// Two FLAC files may differ in their bytes and hold the same sound, so these cases turn on the
// decoded samples and their number. The copy is named before its rip here, so it must be
// recognised before the rip's turn comes.
TEST(Rerun, AFlacFileInAFlacCopysPlaceIsComparedSampleBySample) {
  const Drops drops = {{700'000, 0}, {9'000'000, 1}};
  const struct {
    const char* what;
    std::string copy;
    bool isCopy;
  } cases[] = {
      {"the rip repaired", silentFlac({}), true},
      {"one sample 16,384 below the rip", silentFlac({{12'000'000, 1}}), false},
      {"one frame short",
       encodeFlac(FlacOptions{}, kMirrorsFrames - 1,
                  [](std::uint64_t, std::uint32_t count, std::int32_t* out) {
                    // Each frame present matches the repaired rip, so the missing last frame is
                    // what tells this file from a copy.
                    for (std::uint32_t i = 0; i < 2 * count; ++i) out[i] = 0;
                  }),
       false},
  };
  const std::string rip = silentFlac(drops);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("flac_copy");
    writeFile(dir / "m.flac", rip);
    writeFile(dir / "m_fixed.flac", c.copy);
    const RunResult r = runProgram(BITMEND_BINARY, {"m_fixed.flac", "m.flac"}, dir.path());
    EXPECT_EQ(r.err, "");
    if (c.isCopy) {
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_TRUE(r.out.find("m_fixed.flac:\nFile is an earlier repaired copy of m.flac: not "
                             "scanned.\n\nm.flac:\n") != std::string::npos)
          << r.out;
      // Checked by decoding, as the encoded bytes may differ. All bytes zero means that both drops
      // were raised back to 0 and no other sample moved.
      const DecodedFlac copy = decodeFlac(readFile(dir / "m_fixed.flac"));
      EXPECT_TRUE(copy.ok);
      EXPECT_EQ(copy.samples.find_first_not_of('\0'), std::string::npos);
    } else {
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_NE(r.out.find("Rip m.flac refused: its copy m_fixed.flac would replace the named "
                           "rip m_fixed.flac!\n"),
                std::string::npos)
          << r.out;
      EXPECT_TRUE(readFile(dir / "m_fixed.flac") == c.copy);
    }
  }
}
