// The FLAC load in process: where "fLaC" is looked for, and a
// FLAC rip whose reads fail part way, and one that claims more samples than
// any track holds.
#include "flac/flac_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "flac/flac_state.h"
#include "flac/worker_pool.h"
#include "image/audio_image.h"
#include "image/cd_format.h"
#include "image/load.h"
#include "image/tracks.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_rip.h"

// Runs the load on files written to a temporary directory, and the marker search on bare bytes.
// The loads are judged by what they print and by what they leave in audioImage, loadedTrack and
// flacState. Those are program-wide, as is the loadReadAt hook that one test replaces, so a test
// that changes them has to put them back before the next one runs.
TEST(FlacMarkerOffset, IsZeroOrJustPastAnId3v2Tag) {
  // The tags are built with an explicit length of 10, since a string made from a bare literal ends
  // at its first zero byte. A size byte of 0x14 is 20, giving 10 + 20 = 30, and a footer makes it
  // 40.
  const struct {
    const char* what;
    std::string head;
    std::uint64_t offset;
  } cases[] = {
      {"plain FLAC", "fLaC\0\0\0\x22", 0},
      {"WAVE", "RIFF\x24\0\0\0WAVE", 0},
      {"tag of 20 bytes", std::string("ID3\x04\0\0\0\0\0\x14", 10), 30},
      // Four 7-bit bytes: 1 * 2^21 + 2 * 2^14 + 3 * 2^7 + 4.
      {"tag size over four bytes", std::string("ID3\x03\0\0\x01\x02\x03\x04", 10),
       10 + 2'097'152 + 32'768 + 384 + 4},
      {"tag with a footer", std::string("ID3\x04\0\x10\0\0\0\x14", 10), 40},
      {"tag with every flag but the footer's", std::string("ID3\x04\0\xEF\0\0\0\x14", 10), 30},
      {"size byte with its top bit set is no tag", std::string("ID3\x04\0\0\0\0\x80\x14", 10), 0},
      {"too short to be a tag", "ID3\x04\0\0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flacMarkerOffset(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()),
              c.offset);
  }
}

namespace {

// Reads go well up to 64 KiB into the file, then fail: past the metadata,
// inside the frames.
ssize_t failsInsideTheFrames(int fd, void* out, std::size_t count, off_t offset) {
  if (offset >= 64 * 1024) {
    errno = EIO;
    return -1;
  }
  // A read across the limit is cut short there: 10,000 bytes asked at 60,000 give at most 5,536,
  // and asking for the rest then fails.
  return ::pread(
      fd, out, std::min<std::size_t>(count, 64 * 1024 - static_cast<std::size_t>(offset)), offset);
}

}  // namespace

TEST(FlacLoad, AReadThatFailsInsideTheFramesEndsTheLoadAndKeepsNothing) {
  TempDir dir("flac_load");
  const std::string name = (dir / "rip.flac").string();
  const std::string wave = silentWave(20'000'000);
  writeFile(name, encodeFlac(FlacOptions{}, 20'000'000, waveSamples(wave)));

  FlacIo io;
  io.file.readAt = failsInsideTheFrames;
  testing::internal::CaptureStdout();
  const bool loaded = loadFlacRip(name, false, io);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(loaded);
  EXPECT_EQ(out, "Could not open file " + name + "!\n");
  EXPECT_EQ(testImage().bytes, nullptr);
  EXPECT_EQ(testTrack(), TrackNone);
  EXPECT_FALSE(testFlac().active);
  releaseTestImage();
}

TEST(FlacLoad, AStreamClaimingMoreSamplesThanAnyTrackGetsNoImage) {
  TempDir dir("flac_load");
  const std::string name = (dir / "rip.flac").string();
  std::string file = encodeFlac(FlacOptions{}, 10'000, waveSamples(silentWave(10'000)));
  // STREAMINFO's 36-bit sample count: the low nibble of body byte 13 and
  // bytes 14 to 17. Claim one frame more than the longest track holds, so
  // an image of the claimed size would be the largest any rip needs plus 4.
  const std::uint64_t claimed = (largestRipSize() - kCanonicalHeaderBytes) / kBlockAlign + 1;
  const std::size_t at = flacStart(file) + 8 + 13;
  file[at] = static_cast<char>((file[at] & 0xf0) | static_cast<int>(claimed >> 32));
  for (int i = 0; i < 4; ++i)
    file[at + 1 + static_cast<std::size_t>(i)] = static_cast<char>(claimed >> (24 - 8 * i));
  writeFile(name, file);

  for (const bool anyLength : {false, true}) {
    SCOPED_TRACE(anyLength ? "a stream of any length" : "a rip");
    testing::internal::CaptureStdout();
    const bool loaded = loadFlacRip(name, anyLength);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "File does not seem to be from CD Vandrel 2!\n");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(testImage().bytes, nullptr);
    releaseTestRip();
  }
}

TEST(ReadFlacSamples, HandsOverEveryFrameInOrderAndStopsWhenTheSinkDoes) {
  TempDir dir("flac_samples");
  const std::string name = (dir / "rip.flac").string();
  std::vector<std::int32_t> interleaved;
  for (std::int32_t i = 0; i < 2 * 10'000; ++i) interleaved.push_back((i * 37) % 2000 - 1000);
  FlacOptions options;
  options.blockSize = 1152;
  const std::string file =
      encodeFlac(options, 10'000, [&](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
        std::copy_n(interleaved.begin() + static_cast<std::ptrdiff_t>(2 * first), 2 * count, out);
      });
  writeFile(name, file);
  RipFile rip;
  std::string why;
  ASSERT_TRUE(openRip(name, rip, &why));

  std::string got;
  std::uint64_t next = 0, frames = 0;
  ASSERT_TRUE(readFlacSamples(
      rip.fd, 0, FlacIo{},
      [&](std::uint64_t first, const std::uint8_t* samples, std::uint32_t count) {
        EXPECT_EQ(first, next);
        next += count;
        got.append(reinterpret_cast<const char*>(samples), std::size_t{count} * 4);
        return true;
      },
      frames));
  EXPECT_EQ(frames, 10'000u);
  ASSERT_EQ(got.size(), 40'000u);
  for (std::size_t i = 0; i < interleaved.size(); ++i)
    ASSERT_EQ(static_cast<std::int16_t>(
                  readLe16(reinterpret_cast<const std::uint8_t*>(got.data()) + 2 * i)),
              interleaved[i])
        << i;

  std::size_t calls = 0;
  EXPECT_FALSE(readFlacSamples(
      rip.fd, 0, FlacIo{},
      [&](std::uint64_t, const std::uint8_t*, std::uint32_t) { return ++calls < 3; }, frames));
  EXPECT_EQ(calls, 3u);
  EXPECT_FALSE(testFlac().active);
  EXPECT_EQ(testImage().bytes, nullptr);
}

namespace {

// What a load of the file `name` comes to, through `load` (loadFlacImage
// or a form of it) and `io`: its failure, empty when it loaded.
LoadFailure loadFailure(const std::string& name, FlacLoad load, const FlacIo& io = FlacIo{}) {
  LoadFailure failure{"not opened as FLAC", {}};
  if (loadTestFlac(name, load, io, &failure)) failure = {};
  releaseTestRip();
  return failure;
}

bool loadAsRip(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
               AudioImage& image, TrackId& track, FlacState& flac, LoadFailure* failure) {
  return loadFlacImage(fd, markerAt, name, io, image, track, flac, failure);
}

}  // namespace

// A CD holds 99:59:74 at most: a stream claiming one sample more is refused
// before a frame is decoded, as is a disc image that claims it; one that
// gives no count, once its frames pass it. Up to the bound each is only a
// stream of no track's size.
TEST(FlacLoad, AStreamOfMoreAudioThanACdIsRefusedSayingSo) {
  TempDir dir("flac_load");
  const std::string name = (dir / "long.flac").string();
  const std::string most = std::to_string(kMostCdSamples) + " (99:59:74)";
  ASSERT_EQ(kMostCdSamples, 264'599'412u);
  const std::string claiming = encodeFlac(FlacOptions{}, 10'000, waveSamples(silentWave(10'000)));
  const struct {
    const char* what;
    std::string file;
    std::string detail;  // empty: refused only as of no track's size
  } cases[] = {
      {"a count of a whole CD", claiming, ""},
      {"a count of one sample more", claiming,
       name + ": its STREAMINFO gives 264599413 samples, more than a CD's " + most},
      {"frames of a whole CD and no count", silentConstantFlac(kMostCdSamples, 65535), ""},
      {"frames of one sample more and no count", silentConstantFlac(kMostCdSamples + 1, 65535),
       name + ": it holds more samples than a CD's " + most},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    std::string file = cases[i].file;
    if (i < 2) setTotalSamples(file, kMostCdSamples + i);
    writeFile(name, file);
    const LoadFailure failure = loadFailure(name, loadAsRip);
    EXPECT_EQ(failure.message, kNotFromAlbum);
    EXPECT_EQ(failure.detail, cases[i].detail);
    if (!cases[i].detail.empty()) {
      const LoadFailure disc = loadFailure(name, loadFlacDisc);
      EXPECT_EQ(disc.message, kNotFromAlbum);
      EXPECT_EQ(disc.detail, cases[i].detail);
    }
  }
}

// A disc image, checked at its load without keeping its samples, is refused
// for every damage the whole load refuses, in the same words, whatever the
// number of workers.
TEST(FlacLoad, ADiscImageIsCheckedWholeAsAStreamDecodedIntoMemoryIs) {
  TempDir dir("flac_load");
  const std::string name = (dir / "disc.flac").string();
  FlacOptions options;
  options.blockSize = 4096;
  const std::string sound =
      encodeFlac(options, 600'000, [](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
        for (std::uint32_t i = 0; i < 2 * count; ++i)
          out[i] = static_cast<std::int32_t>(((first * 2 + i) * 2654435761u) >> 20 & 0x3fff) - 8192;
      });
  const std::size_t framesAt = flacFirstFrame(sound);
  const auto flipped = [&](std::size_t at) {
    std::string file = sound;
    file[at] = static_cast<char>(file[at] ^ 0x10);
    return file;
  };
  const auto cut = sound.substr(0, sound.size() - 100);
  std::string wrongSignature = sound;
  char& signatureByte = wrongSignature[flacStart(sound) + 8 + 18];
  signatureByte = static_cast<char>(signatureByte ^ 0x01);
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"sound", sound},
      {"a signature that does not match", wrongSignature},
      {"a byte changed in a frame", flipped(framesAt + (sound.size() - framesAt) / 2)},
      {"cut short", cut},
  };
  for (const unsigned workers : {1u, 3u}) {
    FlacIo io;
    io.work.workers = workers;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers");
      writeFile(name, c.file);
      // Small pieces, so that the stream comes apart into many.
      FlacIo smallPieces = io;
      smallPieces.work.leastPieceBytes = 4096;
      const LoadFailure disc = loadFailure(name, loadFlacDisc, smallPieces);
      const LoadFailure whole = loadFailure(name, loadFlacStream, io);
      EXPECT_EQ(disc.message, whole.message);
      EXPECT_EQ(disc.detail, whole.detail);
      EXPECT_EQ(disc.message.empty(), c.file == sound) << disc.message;
    }
  }
}
