// The format chosen in one place: a FLAC rip whose input is overwritten
// between the load and the write gets no copy, says why, and the older one
// stays.
#include "app/rip_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "image/load.h"
#include "repair/repair.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"

TEST(RipIo, AFlacInputOverwrittenSinceTheLoadLeavesNothingNew) {
  TempDir dir("rip_io");
  const std::string name = (dir / "rip.flac").string();
  const std::string wave = silentWave(20'000'000);  // "Keep Watch Of Mirrors"
  const std::string file = encodeFlac(FlacOptions{}, 20'000'000, waveSamples(wave));
  writeFile(name, file);
  writeFile(dir / "rip_fixed.flac", "an older copy");

  LoadFailure failure;
  LoadedRip rip;
  ASSERT_TRUE(loadImage(name, rip, &failure));
  ASSERT_TRUE(rip.flac.active);
  // Overwritten in place, as another program writing the file would.
  const std::size_t at = flacFrames(file)[100].offset + 5;
  const int fd = ::open(name.c_str(), O_WRONLY);
  const char changed = static_cast<char>(file[at] ^ 0x40);
  ASSERT_EQ(::pwrite(fd, &changed, 1, static_cast<off_t>(at)), 1);
  ::close(fd);
  RepairRecord record;
  std::string why;
  const bool written = writeFixedCopy(rip, name, record, &why);
  rip = LoadedRip{};

  EXPECT_FALSE(written);
  // Said in the copy's own words, not through whatever errno was left.
  EXPECT_EQ(why, "the input changed while it was being repaired");
  EXPECT_EQ(readFile(dir / "rip_fixed.flac"), "an older copy");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 2u);
}
