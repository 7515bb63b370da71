// Runs of the built program over several rips at once, as `bitmend *.wav`
// gives: every report, log and copy that of the rip's run alone, under the
// rip's name; and the copies that would land on a named rip or on an
// earlier copy, refused before anything is scanned.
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
#include "tools/demo_rip.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";

using Drops = std::vector<std::pair<std::uint32_t, int>>;  // (frame, channel)

std::uint64_t samplePositionOf(std::uint32_t frame, int channel) {
  return 44 + 4 * static_cast<std::uint64_t>(frame) + 2 * static_cast<std::uint64_t>(channel);
}

// A silent rip of `frames` frames (sparse), with single drops of -16384.
void writeSilentRip(const fs::path& path, std::uint32_t frames, const Drops& drops) {
  const std::vector<std::uint8_t> header = canonicalHeader(frames);
  std::string bytes(header.begin(), header.end());
  writeFile(path, bytes);
  fs::resize_file(path, 44 + 4 * static_cast<std::uint64_t>(frames));
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [frame, channel] : drops) {
    file.seekp(static_cast<std::streamoff>(samplePositionOf(frame, channel)));
    file.write("\x00\xc0", 2);  // -16384, little-endian
  }
}

constexpr std::uint32_t kMirrorsFrames = 20'000'000;
constexpr std::uint32_t kLanternsFrames = 23'000'000;

// What the repair of a silent rip with single drops gives: silence.
std::string repairedSilence(const fs::path& rip, const Drops& drops) {
  std::string bytes = readFile(rip);
  for (const auto& [frame, channel] : drops)
    bytes.replace(samplePositionOf(frame, channel), 2, "\0\0", 2);
  return bytes;
}

}  // namespace

TEST(Album, EveryRipGetsTheReportLogAndCopyOfItsRunAlone) {
  const std::string lowTide = "Vandrel Vol. 2 - 03 - Low Tide.wav";
  const std::string keepWatch = "Vandrel Vol. 2 - 02 - Keep Watch.wav";
  const std::string notes = "Vandrel Vol. 2 - Liner Notes.wav";
  const std::string keepWatchFlac = "Vandrel Vol. 2 - 02 - Keep Watch.flac";
  const std::string lanterns = "Vandrel Vol. 2 - 01 - Lanterns.wav";
  const std::vector<std::string> names = {lowTide, keepWatch, notes, keepWatchFlac, lanterns};
  // The copies of the scanned rips, by the rip's place in `names`.
  const std::vector<std::pair<std::size_t, std::string>> copies = {
      {1, "Vandrel Vol. 2 - 02 - Keep Watch_fixed.wav"},
      {3, "Vandrel Vol. 2 - 02 - Keep Watch_fixed.flac"},
      {4, "Vandrel Vol. 2 - 01 - Lanterns_fixed.wav"},
  };

  TempDir album("album");
  writeSilentRip(album / lowTide, 26'750'000, {});
  Samples samples = synthesizeRecording(kDemoFrames);
  injectDamage(samples);
  ASSERT_TRUE(writeWave((album / keepWatch).string(), samples));
  writeFile(album / notes, "hello");
  const Drops flacDrops = {{700'000, 0}, {9'000'000, 1}};
  writeFile(album / keepWatchFlac,
            encodeFlac(FlacOptions{}, kMirrorsFrames,
                       [&](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
                         for (std::uint32_t i = 0; i < 2 * count; ++i) out[i] = 0;
                         for (const auto& [frame, channel] : flacDrops)
                           if (frame >= first && frame < first + count)
                             out[2 * (frame - first) + static_cast<unsigned>(channel)] = -16384;
                       }));
  writeSilentRip(album / lanterns, kLanternsFrames, {{1'000'000, 1}, {20'000'000, 0}});

  const RunResult all = runProgram(BITMEND_BINARY, names, album.path());
  EXPECT_EQ(all.exitStatus, 1);  // the liner notes are no rip
  EXPECT_EQ(all.err, "");

  std::string wantOut = kBanner, wantLog;
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    TempDir alone("alone");
    fs::create_symlink(album / names[i], alone / names[i]);
    const RunResult r = runProgram(BITMEND_BINARY, {names[i]}, alone.path());
    ASSERT_TRUE(r.out.starts_with(kBanner));
    if (i > 0) wantOut += "\n";
    wantOut += names[i] + ":\n" + r.out.substr(kBanner.size());
    if (fs::exists(alone / "log.txt")) {
      if (!wantLog.empty()) wantLog += "\n";
      wantLog += names[i] + ":\n" + readFile(alone / "log.txt");
    }
    for (const auto& [at, copy] : copies) {
      if (at == i) {
        EXPECT_TRUE(readFile(album / copy) == readFile(alone / copy)) << copy;
      }
    }
  }
  EXPECT_EQ(maskSeconds(all.out), maskSeconds(wantOut));
  EXPECT_EQ(readFile(album / "log.txt"), wantLog);
  // The three scans each repaired something, so the logs compared are not
  // just totals.
  for (const std::size_t at : {1u, 3u, 4u}) {
    EXPECT_NE(wantLog.find(names[at] + ":\n1 suspicious sample(s)"), std::string::npos);
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(album.path())) ++files;
  EXPECT_EQ(files, names.size() + copies.size() + 1);  // no copy of the others, and log.txt
}

TEST(Album, CopiesThatWouldLandOnANamedRipOrAnEarlierCopyAreRefused) {
  const Drops aDrops = {{1'000'000, 0}}, otherDrops = {{2'000'000, 1}};
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::string refused;  // the refused rip's whole report, heading included
    bool copyOfA;         // a_fixed.wav must be the repair of a.wav
  } cases[] = {
      {"a copy onto a named rip",
       {"a.wav", "a_fixed.wav"},
       "a.wav:\nRip a.wav refused: its copy a_fixed.wav would replace the named rip "
       "a_fixed.wav!\n\na_fixed.wav:\n",
       false},
      {"the same rip twice",
       {"a.wav", "./a.wav"},
       "\n./a.wav:\nRip ./a.wav refused: its copy ./a_fixed.wav would replace the copy of "
       "a.wav!\n",
       true},
      // here/ is a link to the directory itself, and a.raw another rip.
      {"another rip's copy through a linked directory",
       {"a.wav", "here/a.raw"},
       "\nhere/a.raw:\nRip here/a.raw refused: its copy here/a_fixed.wav would replace the "
       "copy of a.wav!\n",
       true},
      // c.bin is FLAC inside, so its copy is c_fixed.flac, as c.flac's is;
      // c.wav's is c_fixed.wav, which nothing else claims.
      {"FLAC told by its content",
       {"c.flac", "c.bin", "c.wav"},
       "\nc.bin:\nRip c.bin refused: its copy c_fixed.flac would replace the copy of "
       "c.flac!\n\nc.wav:\nNot a WAVE file!\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("collide");
    writeSilentRip(dir / "a.wav", kMirrorsFrames, aDrops);
    writeSilentRip(dir / "a_fixed.wav", kMirrorsFrames, otherDrops);
    writeSilentRip(dir / "a.raw", kMirrorsFrames, otherDrops);
    fs::create_directory_symlink(".", dir / "here");
    const std::string flac = encodeFlac(FlacOptions{}, 1000, waveSamples(silentWave(1000)));
    writeFile(dir / "c.flac", flac);
    writeFile(dir / "c.bin", flac);
    writeFile(dir / "c.wav", "hello");
    const std::string namedRip = readFile(dir / "a_fixed.wav");

    const RunResult r = runProgram(BITMEND_BINARY, c.names, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.refused), std::string::npos) << r.out;
    if (c.copyOfA) {
      EXPECT_TRUE(readFile(dir / "a_fixed.wav") == repairedSilence(dir / "a.wav", aDrops));
      // Only the rip that ran is in the log.
      EXPECT_TRUE(readFile(dir / "log.txt").starts_with(c.names[0] + ":\n1 suspicious"));
      EXPECT_EQ(readFile(dir / "log.txt").find(c.names[1] + ":"), std::string::npos);
    } else {
      EXPECT_TRUE(readFile(dir / "a_fixed.wav") == namedRip);
    }
  }
}
