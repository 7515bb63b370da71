// A disc image's WAVE file read in part: only the frames asked for are
// read, and the copy is the file with those frames as the image has them.
#include "image/wave_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "image/audio_image.h"
#include "image/load.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace {

constexpr std::uint32_t kFrames = 3000;

// A canonical WAVE of kFrames frames, byte i of the samples being i mod 251,
// with `tail` after the data chunk.
std::string discWave(const std::string& tail = "") {
  const std::vector<std::uint8_t> header = canonicalHeader(kFrames);
  std::string bytes(header.begin(), header.end());
  for (std::uint32_t i = 0; i < 4 * kFrames; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes + tail;
}

bool loadDisc(const std::filesystem::path& path, const FileIo& io = FileIo{}) {
  RipFile file;
  std::string why;
  LoadFailure failure;
  return openRip(path.string(), file, &why) &&
         loadWaveImage(file, path.string(), io, testImage(), testTrack(), &failure,
                       /*discImage=*/true);
}

ssize_t cannotCopyHere(int, off_t*, int, off_t*, std::size_t, unsigned) {
  errno = EXDEV;
  return -1;
}

// A kernel copy that finds the file at its end, errno left as it was.
int staleErrno = 0;
ssize_t endsAtOnce(int, off_t*, int, off_t*, std::size_t, unsigned) {
  errno = staleErrno;
  return 0;
}

}  // namespace

TEST(WaveSource, TheCopyIsTheFileWithTheFramesReadAsTheImageHasThem) {
  TempDir dir("wave-source");
  // An odd byte after the data chunk too, which no frame holds.
  const std::string wave = discWave("Z");
  writeFile(dir / "disc.wav", wave);
  for (const bool inKernel : {true, false}) {
    SCOPED_TRACE(inKernel ? "copy_file_range" : "read and write");
    FileIo io;
    io.copyRange = inKernel ? ::copy_file_range : cannotCopyHere;
    ASSERT_TRUE(loadDisc(dir / "disc.wav", io));
    std::string why;
    // Two tracks, the second asked for again whole and in part (held
    // already); one reaching into a track read, and one past the end, are
    // refused.
    ASSERT_TRUE(readWaveImageFrames(testImage(), 100, 400, &why)) << why;
    ASSERT_TRUE(readWaveImageFrames(testImage(), 2000, 999, &why)) << why;
    ASSERT_TRUE(readWaveImageFrames(testImage(), 2000, 999, &why)) << why;
    // A track between the header and the first track, meeting both.
    ASSERT_TRUE(readWaveImageFrames(testImage(), 0, 100, &why)) << why;
    EXPECT_TRUE(readWaveImageFrames(testImage(), 2500, 10, &why));
    EXPECT_FALSE(readWaveImageFrames(testImage(), 1990, 20, &why));
    EXPECT_FALSE(readWaveImageFrames(testImage(), 2999, 2, &why));
    // A raised sample in each range read.
    std::string want = wave;
    for (const std::uint64_t at :
         {kSampleBase, kSampleBase + 4 * 100, kSampleBase + 4 * 2998 + 2}) {
      testImage().bytes[at + 1] = static_cast<std::uint8_t>(testImage().bytes[at + 1] + 0x40);
      want[at + 1] = static_cast<char>(want[at + 1] + 0x40);
    }
    ASSERT_TRUE(writeWaveCopy(testImage(), (dir / "copy.wav").string(), &why)) << why;
    EXPECT_EQ(readFile(dir / "copy.wav"), want);
    releaseTestImage();
  }
}

TEST(WaveSource, AFileThatChangedSinceTheLoadGetsNoCopy) {
  TempDir dir("wave-source");
  writeFile(dir / "disc.wav", discWave());
  ASSERT_TRUE(loadDisc(dir / "disc.wav"));
  std::string why;
  ASSERT_TRUE(readWaveImageFrames(testImage(), 10, 20, &why)) << why;
  std::filesystem::resize_file(dir / "disc.wav", 1000);
  EXPECT_FALSE(writeWaveCopy(testImage(), (dir / "copy.wav").string(), &why));
  EXPECT_EQ(why, "the input changed while it was being repaired");
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.wav"));
  releaseTestImage();
}

TEST(WaveSource, ACopyThatFindsTheFileEndedFailsWhateverErrnoHeld) {
  TempDir dir("wave-source");
  writeFile(dir / "disc.wav", discWave());
  for (const int stale : {0, EINTR, EXDEV}) {
    SCOPED_TRACE(stale);
    ASSERT_TRUE(loadDisc(dir / "disc.wav"));
    std::string why;
    ASSERT_TRUE(readWaveImageFrames(testImage(), 10, 20, &why)) << why;
    staleErrno = stale;
    // The copy goes through what the load kept.
    testImage().source.io.copyRange = endsAtOnce;
    EXPECT_FALSE(writeWaveCopy(testImage(), (dir / "copy.wav").string(), &why));
    EXPECT_EQ(why, "the file ended early");
    releaseTestImage();
  }
}

namespace {

// kFrames frames of raw PCM, byte i being i mod 251, and `tail` bytes of a
// frame the end of the file cuts off.
std::string rawImage(const std::string& tail) {
  std::string bytes;
  for (std::uint32_t i = 0; i < 4 * kFrames; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes + tail;
}

bool loadRaw(const std::filesystem::path& path, bool bigEndian, LoadFailure* failure) {
  RipFile file;
  std::string why;
  return openRip(path.string(), file, &why) &&
         loadRawImage(file, path.string(), FileIo{}, bigEndian, testImage(), failure);
}

}  // namespace

// A raw image is held as the canonical form of its frames, little-endian
// whatever the file's order; its copy is the file in its own order with the
// changed samples alone different, the cut-off frame's bytes kept.
TEST(WaveSource, ARawImageIsReadAndCopiedInItsOwnByteOrder) {
  TempDir dir("raw-source");
  const std::string raw = rawImage("xyz");
  writeFile(dir / "disc.bin", raw);
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    LoadFailure failure;
    ASSERT_TRUE(loadRaw(dir / "disc.bin", bigEndian, &failure)) << failure.detail;
    ASSERT_EQ(testImage().size, kSampleBase + 4 * kFrames);
    const std::vector<std::uint8_t> header(testImage().bytes.get(),
                                           testImage().bytes.get() + kSampleBase);
    EXPECT_EQ(header, canonicalHeader(kFrames));
    EXPECT_EQ(testTrack(), TrackNone);
    std::string why;
    ASSERT_TRUE(readWaveImageFrames(testImage(), 100, 400, &why)) << why;
    ASSERT_TRUE(readWaveImageFrames(testImage(), 2999, 1, &why)) << why;
    EXPECT_FALSE(readWaveImageFrames(testImage(), 2999, 2, &why));
    // Frame 100's left sample as the image holds it, little-endian.
    const std::size_t at = 4 * 100;
    const std::uint8_t* sample = testImage().bytes.get() + kSampleBase + at;
    const std::size_t low = bigEndian ? 1 : 0, high = 1 - low;
    EXPECT_EQ(sample[0], static_cast<std::uint8_t>(raw[at + low]));
    EXPECT_EQ(sample[1], static_cast<std::uint8_t>(raw[at + high]));
    // Raised by 0x4000 in the image, which the copy has in the file's order.
    testImage().bytes[kSampleBase + at + 1] =
        static_cast<std::uint8_t>(testImage().bytes[kSampleBase + at + 1] + 0x40);
    std::string want = raw;
    want[at + high] = static_cast<char>(want[at + high] + 0x40);
    ASSERT_TRUE(writeWaveCopy(testImage(), (dir / "copy.bin").string(), &why)) << why;
    EXPECT_EQ(readFile(dir / "copy.bin"), want);
    releaseTestImage();
  }
}

// A raw image is taken up to a CD's 99:59:74 of frames, not a frame more
// (sparse files: nothing of them is read).
TEST(WaveSource, ARawImageLongerThanACdIsRefused) {
  TempDir dir("raw-source");
  constexpr std::uint64_t kMostFrames = std::uint64_t{449'999} * 588;
  for (const std::uint64_t frames : {kMostFrames, kMostFrames + 1}) {
    SCOPED_TRACE(frames);
    writeFile(dir / "long.bin", "");
    std::filesystem::resize_file(dir / "long.bin", 4 * frames);
    LoadFailure failure;
    const bool loaded = loadRaw(dir / "long.bin", false, &failure);
    EXPECT_EQ(loaded, frames == kMostFrames);
    if (!loaded) {
      EXPECT_EQ(failure.kind, LoadFailureKind::NotFromAlbum);
      EXPECT_EQ(failure.message, "File does not seem to be from CD Vandrel 2!");
      EXPECT_EQ(failure.detail, (dir / "long.bin").string() +
                                    ": its 264599413 samples are more than a CD's 264599412 "
                                    "(99:59:74)");
    }
    releaseTestImage();
  }
}
