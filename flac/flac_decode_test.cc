// The decode: the pooled decode against libFLAC's own reading of the same
// stream, for both blocking strategies and any worker count; streams whose
// frames repeat, swap places or are missing refused as damaged whatever
// the pool's size; frames numbered from any start; bytes after the last
// frame; and a task that fails inside the pool.
#include "flac/flac_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "flac/flac_format.h"
#include "flac/flac_state.h"
#include "flac/worker_pool.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_rip.h"

namespace {

// About 2 MB of level-0 FLAC: pieces for several workers.
std::string noisyStream(std::uint64_t frames = 700'000) {
  return encodeFlac(FlacOptions{}, frames,
                    [](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
                      for (std::uint32_t i = 0; i < 2 * count; ++i) {
                        // splitmix64: noise no predictor takes apart.
                        std::uint64_t n = (first * 2 + i) * 0x9e3779b97f4a7c15u;
                        n = (n ^ (n >> 30)) * 0xbf58476d1ce4e5b9u;
                        n = (n ^ (n >> 27)) * 0x94d049bb133111ebu;
                        out[i] = static_cast<std::int32_t>((n ^ (n >> 31)) & 0x3fff) - 0x2000;
                      }
                    });
}

// The file with STREAMINFO's sample count set and its signature cleared,
// so that what is checked is how the frames follow each other.
std::string unsigned_(std::string file, std::uint64_t samples) {
  setTotalSamples(file, samples);
  std::memset(file.data() + flacStart(file) + 4 + 4 + 18, 0, 16);
  return file;
}

class FlacDecode : public ::testing::Test {
 protected:
  void TearDown() override { releaseTestRip(); }
  // Loads `file` as a stream of any length and says what the load printed.
  bool load(const std::string& file, std::string* said = nullptr) {
    writeFile(name_, file);
    testing::internal::CaptureStdout();
    const bool loaded = loadFlacRip(name_, /*anyLength=*/true, io_);
    const std::string out = testing::internal::GetCapturedStdout();
    if (said != nullptr) *said = out;
    return loaded;
  }
  std::string imageSamples() const {
    return std::string(reinterpret_cast<const char*>(testImage().bytes.get()) + kSampleBase,
                       testImage().size - kSampleBase);
  }
  TempDir dir_{"flac_decode"};
  const std::string name_ = (dir_ / "rip.flac").string();
  // What the loads decode through: the pool as each case sets it.
  FlacIo io_;
};

}  // namespace

TEST_F(FlacDecode, PooledGivesLibFlacsSamplesAndFramesForAnyWorkerCount) {
  const std::string fixed = noisyStream();
  for (const std::string& file : {fixed, relabelledVariable(fixed)}) {
    const DecodedFlac reference = decodeFlac(file);
    ASSERT_TRUE(reference.ok);
    const std::vector<FlacFrameSpan> spans = flacFrames(file);
    for (const unsigned workers : {1u, 3u, 12u}) {
      SCOPED_TRACE(workers);
      io_.work.workers = workers;
      ASSERT_TRUE(load(file));
      EXPECT_TRUE(imageSamples() == reference.samples);
      ASSERT_EQ(testFlac().frames.size(), spans.size());
      for (std::size_t i = 0; i < spans.size(); ++i) {
        const FlacFrame& frame = testFlac().frames[i];
        EXPECT_EQ(frame.offset, spans[i].offset);
        EXPECT_EQ(frame.length, spans[i].length);
        EXPECT_EQ(frame.firstSample, spans[i].firstSample);
        EXPECT_EQ(frame.blockSize, spans[i].blockSize);
      }
      EXPECT_EQ(testFlac().trailerAt, file.size());
    }
  }
}

TEST_F(FlacDecode, FramesThatRepeatSwapOrGoMissingAreRefusedWhateverThePool) {
  const std::string fixed = noisyStream();
  const std::uint64_t total = 700'000;
  struct Case {
    std::string what;
    std::string file;
    std::string reason;
  };
  std::vector<Case> cases;
  for (const std::string& file : {fixed, relabelledVariable(fixed)}) {
    const std::size_t framesAt = flacFirstFrame(file);
    const std::vector<FlacFrameSpan> spans = flacFrames(file);
    const std::size_t half = spans[spans.size() / 2].offset;
    const std::string head = file.substr(0, framesAt);
    const std::string front = file.substr(framesAt, half - framesAt), back = file.substr(half);
    const std::string strategy = file == fixed ? "" : ", variable blocksize";
    // The frame region twice, with STREAMINFO claiming both.
    cases.push_back({"repeated" + strategy,
                     unsigned_(head + front + back + front + back, 2 * total),
                     "its frames repeat, overlap or run backwards"});
    cases.push_back({"halves swapped" + strategy, unsigned_(head + back + front, total),
                     "its frames repeat, overlap or run backwards"});
    cases.push_back(
        {"a frame missing" + strategy,
         unsigned_(head + front + back.substr(spans[spans.size() / 2 + 1].offset - half),
                   total - spans[spans.size() / 2].blockSize),
         "frames are missing from it"});
    cases.push_back({"second half missing" + strategy, unsigned_(head + front, total),
                     "it ends before its last sample"});
  }
  // A frame header of the longest form (a 7-byte number, 16-bit block size
  // and rate codes) after the last sample due.
  std::vector<std::uint8_t> longest = {0xff, 0xf9, 0x7e, 0x18, 0xfe, 0x80, 0x80, 0x80,
                                       0x80, 0x80, 0x80, 0x0f, 0xff, 0x11, 0x3a};
  longest.push_back(flacCrc8(longest.data(), longest.size()));
  cases.push_back({"a header of 16 bytes after the last frame, variable blocksize",
                   unsigned_(relabelledVariable(fixed), total) +
                       std::string(longest.begin(), longest.end()) + std::string(100, '\0'),
                   "it holds more samples than its STREAMINFO says"});
  // A signature wrong in its last byte only.
  std::string signedWrong = fixed;
  signedWrong[flacStart(fixed) + 4 + 4 + 18 + 15] ^= 0x01;
  cases.push_back(
      {"a signature wrong in its last byte", signedWrong, "MD5 signature does not match"});
  for (const Case& c : cases) {
    {
      const std::string& stream = c.file;
      for (const unsigned workers : {1u, 2u, 5u, 16u}) {
        SCOPED_TRACE(c.what + ", " + std::to_string(workers) + " workers");
        io_.work.workers = workers;
        std::string said;
        EXPECT_FALSE(load(stream, &said));
        EXPECT_EQ(said, "FLAC file " + name_ + " is damaged: " + c.reason + "\n");
        EXPECT_EQ(testImage().bytes, nullptr);
        EXPECT_FALSE(testFlac().active);
      }
    }
  }
}

TEST_F(FlacDecode, FramesNumberedFromAnyStartAndBytesAfterTheLastFrame) {
  const std::string file = noisyStream(200'000);
  const std::size_t framesAt = flacFirstFrame(file);
  const std::vector<FlacFrameSpan> spans = flacFrames(file);
  // Cut at a frame border: its frames go on numbering from 5.
  const std::string cut = unsigned_(file.substr(0, framesAt) + file.substr(spans[5].offset),
                                    200'000 - spans[5].firstSample);
  const std::string id3v1 = "TAG" + std::string(125, 'x');
  const struct {
    const char* what;
    std::string file;
    std::uint64_t firstNumber;
  } starts[] = {
      {"cut at a frame border", cut, 5},
      {"the same, variable blocksize", relabelledVariable(cut, spans[5].firstSample),
       spans[5].firstSample},
      {"variable blocksize from sample 20480", relabelledVariable(file, 20480), 20480},
  };
  for (const unsigned workers : {1u, 4u}) {
    io_.work.workers = workers;
    for (const auto& start : starts) {
      SCOPED_TRACE(std::string(start.what) + ", " + std::to_string(workers) + " workers");
      ASSERT_TRUE(load(start.file));
      EXPECT_EQ(testFlac().frames.front().firstSample, 0u);
      EXPECT_EQ(testFlac().firstNumber, start.firstNumber);
    }
    for (const std::string& trailer : {std::string("\xff", 1), std::string(1, '\0'), id3v1}) {
      ASSERT_TRUE(load(file + trailer));
      EXPECT_EQ(testFlac().trailerAt, file.size());
      EXPECT_EQ(testFlac().fileEnd, file.size() + trailer.size());
    }
  }
}

TEST_F(FlacDecode, ATaskThatThrowsFailsTheLoadWithItsReason) {
  const std::string file = noisyStream();
  io_.work.taskSeam = [](std::size_t index) {
    if (index == 1) throw std::bad_alloc();
  };
  io_.work.workers = 4;
  std::string said;
  EXPECT_FALSE(load(file, &said));
  EXPECT_EQ(said, "Could not open file " + name_ + "!\n");
  EXPECT_EQ(testImage().bytes, nullptr);
  io_.work.taskSeam = nullptr;
  EXPECT_TRUE(load(file));
}
