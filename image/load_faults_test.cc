// The WAVE load when the reads under it fail or come back short: the run must
// end with "Could not open file NAME!" and keep nothing, and reads that
// arrive in pieces must still give the whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "image/load.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace {

// The header reads ask for kFixedHeaderBytes and kChunkHeaderBytes; any
// larger request belongs to the read of the whole file.
bool partOfWholeRead(std::size_t count) {
  return count > kFixedHeaderBytes;
}

// The whole-file read meets the end of the file at 1 MB, as if the file
// had shrunk since it was measured.
constexpr off_t kShrunkTo = 1'000'000;
ssize_t endsEarly(int fd, void* out, std::size_t count, off_t offset) {
  if (!partOfWholeRead(count)) return ::pread(fd, out, count, offset);
  if (offset >= kShrunkTo) return 0;
  return ::pread(fd, out, std::min(count, static_cast<std::size_t>(kShrunkTo - offset)), offset);
}

ssize_t wholeReadFails(int fd, void* out, std::size_t count, off_t offset) {
  if (!partOfWholeRead(count)) return ::pread(fd, out, count, offset);
  errno = EIO;
  return -1;
}

ssize_t everyReadFails(int, void*, std::size_t, off_t) {
  errno = EIO;
  return -1;
}

// Legal but unusual: an interruption, then never more than 64 KiB a call.
int interruptions = 0;
ssize_t inPieces(int fd, void* out, std::size_t count, off_t offset) {
  if (interruptions++ == 0) {
    errno = EINTR;
    return -1;
  }
  return ::pread(fd, out, std::min<std::size_t>(count, 64 * 1024), offset);
}

// An interruption, then the end of the file at 1 MB, once. errno still
// holds the interruption's EINTR when the read comes back with nothing, and
// that end must end the load all the same: read again, the file would give
// the rest.
int endsSeen = 0;
ssize_t interruptedThenEndsEarly(int fd, void* out, std::size_t count, off_t offset) {
  if (!partOfWholeRead(count)) return ::pread(fd, out, count, offset);
  if (interruptions++ == 0) {
    errno = EINTR;
    return -1;
  }
  if (offset < kShrunkTo)
    return ::pread(fd, out, std::min(count, static_cast<std::size_t>(kShrunkTo - offset)), offset);
  if (endsSeen++ == 0) return 0;
  return ::pread(fd, out, count, offset);
}

class LoadFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Keep Watch Of Mirrors rip with a few marked bytes to compare.
    const std::vector<std::uint8_t> header = canonicalHeader(20'000'000);
    std::string bytes(header.begin(), header.end());
    bytes += "first samples";
    writeFile(name_, bytes);
    std::filesystem::resize_file(name_, 80'000'044);
  }
  void TearDown() override { releaseTestImage(); }
  // Loads with `read` under the loader, starting from an image already
  // loaded, so that a failed load that kept anything would show it.
  std::string loadWith(ReadAtFunction read) {
    makeTestImage(10);
    FileIo io;
    io.readAt = read;
    testing::internal::CaptureStdout();
    loaded_ = loadWaveRip(name_, io);
    return testing::internal::GetCapturedStdout();
  }

  TempDir dir_{"load_faults"};
  const std::string name_ = (dir_ / "rip.wav").string();
  bool loaded_ = false;
};

}  // namespace

TEST_F(LoadFaults, AFailedOrShortReadEndsTheLoadAndKeepsNothing) {
  const struct {
    const char* what;
    ReadAtFunction read;
  } cases[] = {
      {"whole-file read ends early", endsEarly},
      {"whole-file read fails", wholeReadFails},
      {"header read fails", everyReadFails},
      {"whole-file read interrupted, then ends early", interruptedThenEndsEarly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    interruptions = 0;
    endsSeen = 0;
    EXPECT_EQ(loadWith(c.read), "Could not open file " + name_ + "!\n");
    EXPECT_FALSE(loaded_);
    EXPECT_EQ(testImage().bytes, nullptr);
    EXPECT_EQ(testImage().size, 0u);
    EXPECT_EQ(testTrack(), TrackNone);
  }
}

TEST_F(LoadFaults, AReadDeliveredInPiecesGivesTheWholeFile) {
  interruptions = 0;
  EXPECT_EQ(loadWith(inPieces), "");
  ASSERT_TRUE(loaded_);
  EXPECT_EQ(testTrack(), TrackMirrors);
  ASSERT_EQ(testImage().size, 80'000'044u);
  const std::string file = readFile(name_);
  EXPECT_EQ(std::memcmp(testImage().bytes.get(), file.data(), file.size()), 0);
  EXPECT_GT(interruptions, 1000);  // it really came in pieces
}
