// Runs of the built program on whole files, each in its own directory.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

// Drives the built program as a user would and compares its exit status, both output streams and
// the files it leaves with exact expectations. The inputs are almost entirely holes, so rips of 80
// to 130 MB cost next to no disk space. Since their samples are all silent, the file size alone
// selects the track the program reports. The last test shrinks the disk instead, to reach the
// failure at the very end of a run.
const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";

// A canonical rip of `size` bytes whose samples are all zero (sparse).
void writeSilentRip(const fs::path& path, std::uint64_t size) {
  // A frame is 4 bytes after the 44-byte header: 80,000,044 bytes give 20,000,000 frames. A size
  // below 44 would wrap around.
  const std::vector<std::uint8_t> header =
      canonicalHeader(static_cast<std::uint32_t>((size - 44) / 4));
  writeFile(path, std::string(header.begin(), header.end()));
  // Growing the file fills it with zero bytes, which are the silent samples, so the header has to
  // be written first.
  fs::resize_file(path, size);
}

RunResult bitmend(const TempDir& dir, const std::vector<std::string>& args) {
  return runProgram(BITMEND_BINARY, args, dir.path());
}

}  // namespace

TEST(Bitmend, WithoutArgumentPrintsUsageOnly) {
  TempDir dir("usage");
  const RunResult r = bitmend(dir, {});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kBanner + "Usage: bitmend filename.wav\n");
  EXPECT_EQ(r.err, "");
}

TEST(Bitmend, MissingFileEndsTheRunAtOnce) {
  TempDir dir("missing");
  // Equality on the whole output also proves that no elapsed-time line follows, unlike the failure
  // on a full disk.
  const RunResult r = bitmend(dir, {"missing.wav"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, kBanner + "Could not open file missing.wav!\n");
  EXPECT_EQ(r.err, "bitmend: cannot open missing.wav: No such file or directory\n");
}

TEST(Bitmend, CleanTracksGetTheirVerdictWithoutLogOrCopy) {
  // The length leaves out the header and carries float rounding: 26,750,000 frames at 44,100 a
  // second are 606.575964 s, the nearest float is 606.575989, printed as 10:6.575989 with the
  // seconds unpadded.
  const struct {
    std::uint64_t size;
    const char* length;
    const char* verdict;
  } cases[] = {
      {107'000'044, "10:6.575989", "Low Tide does not have any incorrect samples!"},
      {130'000'044, "12:16.961426", "Ember does not have any incorrect samples!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    TempDir dir("verdict");
    writeSilentRip(dir / "track.wav", c.size);
    const RunResult r = bitmend(dir, {"track.wav"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kBanner + "File size " + std::to_string(c.size) + " bytes, length " +
                         c.length + " minutes\n" + c.verdict + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir / "log.txt"));
    EXPECT_FALSE(fs::exists(dir / "track_fixed.wav"));
    // Sanitizers add their own memory to the measured peak, so the limit holds for plain builds
    // alone.
    if (!kSanitizedBuild) {
      EXPECT_LT(r.maxRssKiB, 16 * 1024);  // the file is never read whole
    }
  }
}

TEST(Bitmend, SilentMirrorsRipIsCopiedUnchangedWithZeroTotals) {
  TempDir dir("silent");
  writeSilentRip(dir / "quiet.take.wav", 80'000'044);
  const RunResult r = bitmend(dir, {"quiet.take.wav"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");

  const std::string head = kBanner +
                           "File size 80000044 bytes, length 7:33.514740 minutes\n"
                           "File treated as: Keep Watch Of Mirrors\n";
  // Must stop here on a mismatch: substr below throws if the output is shorter than the head.
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  const std::string rest = r.out.substr(head.size());
  // The leading newline is the blank line before the totals, so it is not counted among the bars'
  // line ends.
  const std::string totals =
      "\n0 suspicious samples in left channel\n0 suspicious samples in right channel\n"
      "0 samples fixed\nWriting fixed file...\n";
  const std::size_t totalsAt = rest.find(totals);
  ASSERT_NE(totalsAt, std::string::npos) << rest.substr(rest.size() - 300);
  // Five passes, each leaving one finished bar line of "o" cells.
  const std::string bars = rest.substr(0, totalsAt);
  EXPECT_EQ(std::count(bars.begin(), bars.end(), '\n'), 5);
  // (A spinner glyph may follow the last drawing before the line ends.)
  const std::string finished = std::string(65, 'o') + " 0/0\r";
  std::size_t lines = 0;
  // Stepping by one cannot count a drawing twice, as a match has to end in the text after the
  // cells.
  for (std::size_t at = bars.find(finished); at != std::string::npos;
       at = bars.find(finished, at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 5u);
  EXPECT_EQ(bars.find('X'), std::string::npos);
  EXPECT_TRUE(rest.ends_with(" seconds elapsed\n")) << rest.substr(totalsAt);

  EXPECT_EQ(readFile(dir / "log.txt"),
            "\n0 suspicious samples in left channel\n0 suspicious samples in right channel\n"
            "0 samples fixed\n");
  // The name has two dots to show that the suffix goes before the last one only.
  EXPECT_EQ(readFile(dir / "quiet.take_fixed.wav"), readFile(dir / "quiet.take.wav"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 3u);  // input, log, copy: no temporary left
}

TEST(Bitmend, FullDiskKeepsTheOlderCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir dir("fulldisk");
  // Mounting over the test's own directory limits space there alone; even root may be refused,
  // hence the skip.
  if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=8m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // The silent input is sparse and takes no room; its 80 MB copy cannot fit.
  writeSilentRip(dir / "rip.wav", 80'000'044);
  writeFile(dir / "rip_fixed.wav", "an older copy");
  const RunResult r = bitmend(dir, {"rip.wav"});
  // Read and count before unmounting, since the files vanish with the tmpfs; the checks wait until
  // the mount is gone.
  const std::string older = readFile(dir / "rip_fixed.wav");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  ::umount(dir.path().c_str());

  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.out.find("Writing fixed file...\nERROR writing new file!\n"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(" seconds elapsed\n"));
  EXPECT_EQ(older, "an older copy");
  EXPECT_EQ(files, 3u);  // input, log, older copy: the temporary is gone
}
