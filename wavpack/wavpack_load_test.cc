// The WavPack load's walk over block headers, on a short stream the
// wavpack tool made and on headers written by hand: what a file must start
// with, and the bounds the walk holds it to before any block is decoded.
#include "wavpack/wavpack_load.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "flac/flac_load.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "tests/run_binary.h"
#include "tests/wavpack_fixture.h"
#include "tools/demo_rip.h"
#include "wavpack/wavpack_format.h"

namespace {

// A second of the demo recording as WAVE and as WavPack.
struct Short {
  std::string wave, wv;
};

const Short& shortRip() {
  static const Short rip = [] {
    TempDir dir("wavpack-load");
    writeWave((dir / "a.wav").string(), synthesizeRecording(44100));
    EXPECT_TRUE(wavpackEncode(dir.path(), "a.wav", "a.wv"));
    return Short{readFile(dir / "a.wav"), readFile(dir / "a.wv")};
  }();
  return rip;
}

const std::string& shortStream() {
  return shortRip().wv;
}

// A block of a header alone, of the stream's own flags, that claims
// `samples` samples.
std::string headerBlock(std::uint32_t samples) {
  std::string block = shortStream().substr(0, kWavpackHeaderBytes);
  auto* p = reinterpret_cast<std::uint8_t*>(block.data());
  writeLe32(p + 4, kWavpackHeaderBytes - 8);
  setWavpackIndex(p, 0);
  setWavpackTotal(p, false, 0);
  writeLe32(p + 20, samples);
  return block;
}

struct Outcome {
  bool loaded = false;
  LoadFailure failure;
};

Outcome loadBytes(const std::string& bytes) {
  TempDir dir("wavpack-load");
  writeFile(dir / "a.wv", bytes);
  RipFile file;
  std::string why;
  EXPECT_TRUE(openRip((dir / "a.wv").string(), file, &why)) << why;
  EXPECT_TRUE(isWavpackFile(file));
  AudioImage image;
  TrackId track = TrackNone;
  WavpackState state;
  Outcome o;
  o.loaded = loadWavpackStream(file, nullptr, "a.wv", FlacIo{}, image, track, state, &o.failure);
  return o;
}

}  // namespace

TEST(WavpackLoadWalk, RefusesWhatTheWalkCanTellWithoutDecoding) {
  const std::string more =
      "a.wv: it holds more samples than a CD's " + std::to_string(kMostCdSamples) + " (99:59:74)";
  const struct {
    const char* what;
    std::string bytes;
    std::string message, detail;
  } cases[] = {
      {"the stream, and \"wvpk\" at the end", shortStream() + "wvpk",
       "WavPack file a.wv is damaged: it ends inside a block header", ""},
      {"\"wvpk\" alone", "wvpk", "WavPack file a.wv is damaged: it ends inside a block header", ""},
      {"a block of a CD's samples and one more", headerBlock(kMostCdSamples + 1), kNotFromAlbum,
       more},
      // A CD's samples: on to libwavpack, which finds no audio in the block.
      {"a block of a CD's samples", headerBlock(kMostCdSamples),
       "WavPack file a.wv is damaged: its first block cannot be decoded", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = loadBytes(c.bytes);
    EXPECT_FALSE(o.loaded);
    EXPECT_EQ(o.failure.message, c.message);
    EXPECT_EQ(o.failure.detail, c.detail);
  }
  // The stream itself loads.
  EXPECT_TRUE(loadBytes(shortStream()).loaded);
}

// A disc image's frames are decoded as a track's are read: the blocks
// holding them, up to the image's last frame, and no range reaching past
// it.
TEST(WavpackDiscLoad, FramesAreDecodedWhenReadUpToTheImagesEnd) {
  TempDir dir("wavpack-disc-load");
  writeFile(dir / "a.wv", shortStream());
  RipFile file;
  std::string why;
  ASSERT_TRUE(openRip((dir / "a.wv").string(), file, &why)) << why;
  AudioImage image;
  TrackId track = TrackNone;
  WavpackState state;
  LoadFailure failure;
  ASSERT_TRUE(loadWavpackDisc(file, nullptr, "a.wv", FlacIo{}, image, track, state, &failure))
      << failure.message;
  const std::uint32_t frames = heldFrameCount(image);
  ASSERT_EQ(frames, 44100u);
  const std::string& wave = shortRip().wave;
  const auto samples = [&] {
    return std::string(reinterpret_cast<const char*>(image.bytes.get()) + kSampleBase, 4 * frames);
  };
  const std::string expected = wave.substr(kCanonicalHeaderBytes);

  for (const auto& [first, count] : {std::pair<std::uint64_t, std::uint64_t>{frames, 1},
                                     std::pair<std::uint64_t, std::uint64_t>{0, frames + 1}}) {
    SCOPED_TRACE(first);
    why.clear();
    EXPECT_FALSE(readWavpackImageFrames(image, state, first, count, &why));
    EXPECT_EQ(why, "its tracks reach past its end");
  }
  ASSERT_TRUE(readWavpackImageFrames(image, state, frames - 1, 1, &why)) << why;
  const std::size_t last = blockHolding(state, frames - 1);
  const std::size_t lastAt = 4 * state.blocks[last].firstSample;
  EXPECT_TRUE(samples().substr(lastAt) == expected.substr(lastAt));
  ASSERT_TRUE(readWavpackImageFrames(image, state, 0, frames, &why)) << why;
  EXPECT_TRUE(samples() == expected);
}
