// The pooled decode against libFLAC's single decoder: the same samples and
// the same frame index for both blocking strategies and any worker count,
// and a refusal (so that the single decoder takes over and says why) for a
// damaged frame or a signature that does not match.
#include "flac/pooled_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flac/flac_state.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"

namespace {

// About 2 MB of level-0 FLAC: pieces for several workers.
std::string noisyStream() {
  return encodeFlac(FlacOptions{}, 700'000,
                    [](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
                      for (std::uint32_t i = 0; i < 2 * count; ++i) {
                        const std::uint64_t n = (first * 2 + i) * 2654435761u;
                        out[i] = static_cast<std::int32_t>(n >> 36 & 0x3fff) - 0x2000;
                      }
                    });
}

class PooledDecode : public ::testing::Test {
 protected:
  void TearDown() override {
    flacWorkers = 0;
    releaseImage();
    releaseFlacState();
  }
  // Loads `file`, then decodes its frames again on the pool into a buffer of
  // their own; false when the pool refused.
  bool decodeAgain(const std::string& file, std::string& samples) {
    writeFile(name_, file);
    if (!loadFlacRip(name_, /*anyLength=*/true)) return false;
    samples.assign(std::size_t{heldFrameCount()} * kBlockAlign, '\0');
    return decodeFramesOnPool(flacState.inputFd, reinterpret_cast<std::uint8_t*>(samples.data()),
                              heldFrameCount());
  }
  TempDir dir_{"pooled_decode"};
  const std::string name_ = (dir_ / "rip.flac").string();
};

}  // namespace

TEST_F(PooledDecode, GivesTheSingleDecodersSamplesAndFrames) {
  const std::string fixed = noisyStream();
  for (const std::string& file : {fixed, relabelledVariable(fixed)}) {
    const DecodedFlac reference = decodeFlac(file);
    ASSERT_TRUE(reference.ok);
    const std::vector<FlacFrameSpan> spans = flacFrames(file);
    for (const unsigned workers : {1u, 3u, 12u}) {
      SCOPED_TRACE(workers);
      flacWorkers = workers;
      std::string samples;
      ASSERT_TRUE(decodeAgain(file, samples));
      EXPECT_TRUE(samples == reference.samples);
      ASSERT_EQ(flacState.frames.size(), spans.size());
      for (std::size_t i = 0; i < spans.size(); ++i) {
        const FlacFrame& frame = flacState.frames[i];
        EXPECT_EQ(frame.offset, spans[i].offset);
        EXPECT_EQ(frame.length, spans[i].length);
        EXPECT_EQ(frame.firstSample, spans[i].firstSample);
        EXPECT_EQ(frame.blockSize, spans[i].blockSize);
      }
    }
  }
}

TEST_F(PooledDecode, RefusesADamagedFrameOrAWrongSignature) {
  const std::string file = noisyStream();
  const std::vector<FlacFrameSpan> spans = flacFrames(file);
  std::string samples;
  ASSERT_TRUE(decodeAgain(file, samples));
  releaseImage();
  releaseFlacState();

  // Loaded sound, then changed under the pool's reads.
  struct Change {
    const char* what;
    std::size_t at;
  };
  for (const Change& c : {Change{"a frame's byte", spans[spans.size() / 2].offset + 40},
                          Change{"the signature", flacStart(file) + 4 + 4 + 18}}) {
    SCOPED_TRACE(c.what);
    writeFile(name_, file);
    ASSERT_TRUE(loadFlacRip(name_, true));
    std::string changed = file;
    changed[c.at] = static_cast<char>(changed[c.at] ^ 0x21);
    writeFile(name_, changed);  // the same size, so the load's index fits
    samples.assign(std::size_t{heldFrameCount()} * kBlockAlign, '\0');
    // The input the state holds open is the file as it was replaced.
    RipFile reopened;
    std::string why;
    ASSERT_TRUE(openRip(name_, reopened, &why));
    EXPECT_FALSE(decodeFramesOnPool(reopened.fd, reinterpret_cast<std::uint8_t*>(samples.data()),
                                    heldFrameCount()));
    EXPECT_TRUE(flacState.frames.empty());
  }
}
