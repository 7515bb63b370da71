#include "image/load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/test_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* kNotWave = "Not a WAVE file!";
const char* kBadFormat = "Invalid audio format!";
const char* kNotCd = "No valid CD audio data!";
const char* kNoData = "No wave data found";
const char* kNotAlbum = "File does not seem to be from CD Vandrel 2!";

std::string messageOf(const LoadVerdict& v) {
  return v.message ? v.message : "accepted";
}

}  // namespace

// The size boundaries themselves are tested beside the table of tracks;
// here, that the header check takes its track from the size and refuses a
// size of no track.
TEST(CheckImage, TakesTheTrackFromTheSize) {
  const Bytes header = canonicalHeader(1000);
  const struct {
    std::uint64_t size;
    TrackId track;
  } cases[] = {
      {92'000'044, TrackLanterns},
      {80'000'000, TrackMirrors},
      {100'000'000, TrackNone},
      {44, TrackNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const LoadVerdict v = checkImage(header.data(), header.size(), c.size);
    EXPECT_EQ(v.track, c.track);
    EXPECT_EQ(messageOf(v), c.track == TrackNone ? kNotAlbum : "accepted");
  }
}

TEST(CheckImage, ReportsTheFirstFailedCheckOnly) {
  const struct {
    const char* what;
    std::function<void(Bytes&)> change;
    const char* message;
  } cases[] = {
      {"canonical", [](Bytes&) {}, "accepted"},
      {"RIFF id", [](Bytes& b) { b[0] = 'X'; }, kNotWave},
      {"WAVE id", [](Bytes& b) { b[8] = 'w'; }, kNotWave},
      {"not WAVE and not PCM", [](Bytes& b) { b[9] = 0, writeLe16(&b[20], 3); }, kNotWave},
      {"format chunk id is not examined", [](Bytes& b) { std::memcpy(&b[12], "junk", 4); },
       "accepted"},
      {"float format with wrong channels",
       [](Bytes& b) { writeLe16(&b[20], 3), writeLe16(&b[22], 1); }, kBadFormat},
      {"mono", [](Bytes& b) { writeLe16(&b[22], 1); }, kNotCd},
      {"48000 Hz", [](Bytes& b) { writeLe32(&b[24], 48000); }, kNotCd},
      {"bytes per second", [](Bytes& b) { writeLe32(&b[28], 176401); }, kNotCd},
      {"block align 0", [](Bytes& b) { writeLe16(&b[32], 0); }, kNotCd},
      {"24 bits", [](Bytes& b) { writeLe16(&b[34], 24); }, kNotCd},
      {"no data id", [](Bytes& b) { std::memcpy(&b[36], "LIST", 4); }, kNoData},
      {"data id beyond the end", [](Bytes& b) { writeLe32(&b[16], 1000); }, kNoData},
      {"format size 0xFFFFFFFF", [](Bytes& b) { writeLe32(&b[16], 0xFFFFFFFF); }, kNoData},
      // 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, where the RIFF size field
      // could spell "data".
      {"format size wrapping onto the RIFF size",
       [](Bytes& b) { writeLe32(&b[16], 0xFFFFFFF0), std::memcpy(&b[4], "data", 4); }, kNoData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = canonicalHeader(1000);
    c.change(b);
    EXPECT_EQ(messageOf(checkImage(b.data(), b.size(), 92'000'044)), c.message);
  }
}

TEST(CheckImage, AcceptsEighteenByteFormatChunk) {
  Bytes b = canonicalHeader(1000);
  writeLe32(&b[16], 18);
  b.insert(b.begin() + 36, {0, 0});  // cbSize; "data" now at 38
  const LoadVerdict v = checkImage(b.data(), b.size(), 92'000'044);
  EXPECT_EQ(messageOf(v), "accepted");
  EXPECT_EQ(v.dataChunkOffset, 38u);
}

TEST(CheckImage, RejectsFilesCutInsideAnyFieldWithoutReadingPastThem) {
  const Bytes full = canonicalHeader(1000);
  for (std::size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    // An exact-size copy on the heap, so that a read past it trips ASan.
    std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[length]);
    std::memcpy(cut.get(), full.data(), length);
    const char* expected = length < 12   ? kNotWave
                           : length < 22 ? kBadFormat
                           : length < 36 ? kNotCd
                                         : kNoData;  // data chunk header incomplete
    EXPECT_EQ(messageOf(checkImage(cut.get(), length, length)), expected);
  }
}

class LoadImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("bitmend_load_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    releaseTestImage();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::string load(const std::string& name) {
    testing::internal::CaptureStdout();
    loaded_ = loadWaveRip(name);
    return testing::internal::GetCapturedStdout();
  }
  std::filesystem::path dir_;
  bool loaded_ = false;
};

TEST_F(LoadImageFiles, MissingFileAndDirectoryCannotBeOpened) {
  EXPECT_EQ(load(path("missing.wav")), "Could not open file " + path("missing.wav") + "!\n");
  EXPECT_FALSE(loaded_);
  EXPECT_EQ(load(dir_.string()), "Could not open file " + dir_.string() + "!\n");
  EXPECT_FALSE(loaded_);
}

TEST_F(LoadImageFiles, ReadsAnAcceptedFileWholeAndKeepsNothingOfARejectedOne) {
  const Bytes header = canonicalHeader(1000);
  const std::string name = path("rip.wav");
  {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<long>(header.size()));
    out.put('\x7f');
  }
  std::filesystem::resize_file(name, 80'000'044);
  EXPECT_EQ(load(name), "");
  ASSERT_TRUE(loaded_);
  EXPECT_EQ(testTrack(), TrackMirrors);
  EXPECT_EQ(testImage().size, 80'000'044u);
  EXPECT_EQ(testImage().bytes[44], 0x7f);
  EXPECT_EQ(declaredFrameCount(testImage()), 1000u);
  EXPECT_EQ(heldFrameCount(testImage()), 20'000'000u);

  // A clean track is judged by its size alone: nothing of it is read.
  std::filesystem::resize_file(name, 107'000'044);
  EXPECT_EQ(load(name), "");
  ASSERT_TRUE(loaded_);
  EXPECT_EQ(testTrack(), TrackLowTide);
  EXPECT_EQ(testImage().bytes, nullptr);
  EXPECT_EQ(declaredFrameCount(testImage()), 1000u);

  std::filesystem::resize_file(name, 100'000'000);
  EXPECT_EQ(load(name), std::string(kNotAlbum) + "\n");
  EXPECT_FALSE(loaded_);
  EXPECT_EQ(testImage().bytes, nullptr);
  EXPECT_EQ(testTrack(), TrackNone);
}

TEST_F(LoadImageFiles, HeaderOnlyFileGetsTheTrackChecksMessage) {
  // 44 bytes: the data chunk's header ends exactly at the end of the file,
  // so every header check passes and the size fits no track.
  const Bytes header = canonicalHeader(0);
  const std::string name = path("header.wav");
  {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<long>(header.size()));
  }
  ASSERT_EQ(std::filesystem::file_size(name), 44u);
  EXPECT_EQ(load(name), std::string(kNotAlbum) + "\n");
  EXPECT_FALSE(loaded_);
}

// A WAVE with other chunks around its samples, in RF64 form or with the
// extensible format chunk of CD PCM, is loaded as its canonical form: the
// track and the size that form has, its header, and the samples from the
// data chunk; the bytes around them are kept for the copy.
TEST_F(LoadImageFiles, ReadsAWaveWithOtherChunksAsItsCanonicalForm) {
  constexpr std::uint32_t kMirrorsData = 80'000'000;
  const std::string fmt = cdFormatChunk(), extensible = extensibleFormatChunk(0x3F);
  const std::string tag = waveChunk("id3 ", "ID3\x03\x00\x00\x00\x00\x00\x01\x00");
  const struct {
    const char* what;
    ChunkedWave wave;
  } cases[] = {
      {"ffmpeg's LIST before the samples", chunkedWave(fmt + ffmpegListChunk(), kMirrorsData)},
      {"id3 after the samples", chunkedWave(fmt, kMirrorsData, tag)},
      {"JUNK before the format, odd data size, a tag after",
       chunkedWave(waveChunk("JUNK", std::string(28, '\0')) + fmt, kMirrorsData + 1, tag)},
      // The RF64 form and the extensible format chunk of CD PCM, whatever
      // else is around them.
      {"extensible alone", chunkedWave(extensible, kMirrorsData)},
      {"extensible with ffmpeg's LIST", chunkedWave(extensible + ffmpegListChunk(), kMirrorsData)},
      {"RF64", rf64Wave(fmt + ffmpegListChunk(), kMirrorsData)},
      {"RF64, extensible", rf64Wave(extensible, kMirrorsData)},
  };
  const std::string name = path("rip.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeChunkedWave(name, c.wave);
    {
      std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(c.wave.head.size()));
      file.write("\x7f\x01", 2);  // the first sample
    }
    EXPECT_EQ(load(name), "");
    ASSERT_TRUE(loaded_);
    EXPECT_EQ(testTrack(), TrackMirrors);
    ASSERT_EQ(testImage().size, 44u + c.wave.dataSize);
    Bytes header(testImage().bytes.get(), testImage().bytes.get() + 44);
    Bytes want(44);
    writeCanonicalHeader(want.data(), c.wave.dataSize);
    EXPECT_EQ(header, want);
    EXPECT_EQ(testImage().bytes[44], 0x7f);
    EXPECT_EQ(testImage().bytes[45], 0x01);
    EXPECT_EQ(declaredFrameCount(testImage()), c.wave.dataSize / 4);
    EXPECT_EQ(heldFrameCount(testImage()), c.wave.dataSize / 4);
    EXPECT_TRUE(testImage().original.active);
    EXPECT_EQ(std::string(testImage().original.before.begin(), testImage().original.before.end()),
              c.wave.head);
    EXPECT_EQ(std::string(testImage().original.after.begin(), testImage().original.after.end()),
              c.wave.tail);
    releaseTestImage();
    EXPECT_FALSE(testImage().original.active);
    EXPECT_TRUE(testImage().original.before.empty());
  }
}

// Judged as the canonical form would be; where the chunk list is not well
// formed, as the header checks always judged the file.
TEST_F(LoadImageFiles, JudgesAWaveWithOtherChunksByItsCanonicalForm) {
  const std::string fmt = cdFormatChunk();
  const std::string list = ffmpegListChunk();
  std::string mono = fmt;
  writeLe16(reinterpret_cast<std::uint8_t*>(mono.data()) + 10, 1);
  // A LIST claiming more than the RIFF holds.
  ChunkedWave brokenList = chunkedWave(fmt + list, 80'000'000);
  writeLe32(reinterpret_cast<std::uint8_t*>(brokenList.head.data()) + 40, 90'000'000);
  const struct {
    const char* what;
    ChunkedWave wave;
    std::string out;
    TrackId track = TrackNone;
  } cases[] = {
      // 107,000,044 bytes in canonical form: judged by its size alone.
      {"Low Tide with a LIST", chunkedWave(fmt + list, 107'000'000), "", TrackLowTide},
      // The file is 75,000,034 bytes, a Mirrors size; its canonical form,
      // 75,000,000 bytes, is no track's.
      {"no track's size in canonical form", chunkedWave(fmt + list, 75'000'000 - 44),
       std::string(kNotAlbum) + "\n"},
      {"mono with a LIST", chunkedWave(mono + list, 80'000'000), std::string(kNotCd) + "\n"},
      {"not well formed", brokenList, std::string(kNoData) + "\n"},
  };
  const std::string name = path("rip.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeChunkedWave(name, c.wave);
    EXPECT_EQ(load(name), c.out);
    EXPECT_EQ(loaded_, c.track != TrackNone);
    EXPECT_EQ(testTrack(), c.track);
    EXPECT_EQ(testImage().bytes, nullptr);
    EXPECT_FALSE(testImage().original.active);
    if (loaded_) {
      EXPECT_EQ(testImage().size, 107'000'044u);
    }
  }
}

// Any other extensible chunk is refused as it always was; a file whose
// RF64 sizes cannot be had is not taken for a WAVE; the extensible form
// read as the plain one is judged as the plain one.
TEST_F(LoadImageFiles, JudgesOtherExtensibleAndBrokenRf64FilesAsBefore) {
  constexpr std::uint32_t kMirrorsData = 80'000'000;
  const std::string extensible = extensibleFormatChunk();
  const auto changed = [](std::string chunk, std::size_t at, const std::string& bytes) {
    return chunk.replace(8 + at, bytes.size(), bytes);
  };
  ChunkedWave lyingDs64 = rf64Wave(cdFormatChunk(), kMirrorsData);
  writeLe32(reinterpret_cast<std::uint8_t*>(lyingDs64.head.data()) + 28, kMirrorsData + 4);
  // An extensible tag on an 18-byte chunk that cannot hold the extension.
  const std::string cut = waveChunk("fmt ", extensible.substr(8, 18));
  const struct {
    const char* what;
    ChunkedWave wave;
    const char* out;
  } cases[] = {
      {"extensible at 48000 Hz", chunkedWave(changed(extensible, 4, "\x80\xBB"), kMirrorsData),
       kBadFormat},
      {"extensible float", chunkedWave(changed(extensible, 24, "\x03"), kMirrorsData), kBadFormat},
      {"extensible cut before its extension", chunkedWave(cut, kMirrorsData), kBadFormat},
      {"extensible, a LIST, 24 valid bits",
       chunkedWave(changed(extensible, 18, "\x18") + ffmpegListChunk(), kMirrorsData), kBadFormat},
      {"extensible CD PCM with a wrong byte rate",
       chunkedWave(changed(extensible, 8, "\x11"), kMirrorsData), kNotCd},
      {"RF64 whose ds64 claims more data than it holds", lyingDs64, kNotWave},
  };
  const std::string name = path("rip.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeChunkedWave(name, c.wave);
    EXPECT_EQ(load(name), std::string(c.out) + "\n");
    EXPECT_FALSE(loaded_);
    EXPECT_EQ(testImage().bytes, nullptr);
    EXPECT_FALSE(testImage().original.active);
  }
}
