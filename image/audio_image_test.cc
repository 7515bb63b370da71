#include "image/audio_image.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ImageBytes, HoldsEveryByteAskedForOrNone) {
  // A whole rip: its last byte is there (the sanitizer build would stop on
  // a short buffer), and so is a buffer for an empty file.
  constexpr std::uint64_t kRip = 92'000'044;
  ImageBytes rip = allocateImageBytes(kRip);
  ASSERT_NE(rip, nullptr);
  rip[0] = 1;
  rip[kRip - 1] = 2;
  EXPECT_EQ(rip[kRip - 1], 2);
  EXPECT_NE(allocateImageBytes(0), nullptr);
  // No size wraps around into a small buffer.
  EXPECT_EQ(allocateImageBytes(UINT64_MAX), nullptr);
}

TEST(DiscImage, ATrackIsSeenAsItsOwnRipAndItsRepairsLandInTheDisc) {
  // A disc of 20 frames, frame f holding f in both channels.
  constexpr std::uint32_t kFrames = 20;
  releaseImage();
  audioImage.bytes = allocateImageBytes(kSampleBase + 4 * kFrames);
  audioImage.size = kSampleBase + 4 * kFrames;
  audioImage.declaredDataSize = 4 * kFrames;
  writeCanonicalHeader(audioImage.bytes.get(), 4 * kFrames);
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    writeLe16(audioImage.bytes.get() + kSampleBase + 4 * f, static_cast<std::uint16_t>(f));
    writeLe16(audioImage.bytes.get() + kSampleBase + 4 * f + 2, static_cast<std::uint16_t>(f));
  }
  std::uint8_t* const disc = audioImage.bytes.get();

  // Frames 15 .. 19, the last of the disc.
  ASSERT_TRUE(narrowImageToTrack(15, 5, TrackMirrors));
  EXPECT_EQ(loadedTrack, TrackMirrors);
  EXPECT_EQ(audioImage.size, kSampleBase + 4 * 5);
  EXPECT_EQ(declaredFrameCount(), 5u);
  EXPECT_EQ(heldFrameCount(), 5u);
  EXPECT_EQ(readLe16(audioImage.bytes.get() + kSampleBase), 15);
  writeLe16(audioImage.bytes.get() + kSampleBase + 4 * 4, 0x4242);
  // Narrowing again starts from the disc, not from the track.
  ASSERT_TRUE(narrowImageToTrack(0, 2, TrackLanterns));
  EXPECT_EQ(readLe16(audioImage.bytes.get() + kSampleBase + 4), 1);

  widenImageToDisc();
  EXPECT_EQ(audioImage.bytes.get(), disc);
  EXPECT_EQ(audioImage.size, kSampleBase + 4 * kFrames);
  EXPECT_EQ(loadedTrack, TrackNone);
  EXPECT_EQ(readLe16(disc + kSampleBase + 4 * 19), 0x4242);

  // A track that would reach past the disc's end is refused, the disc kept.
  EXPECT_FALSE(narrowImageToTrack(16, 5, TrackMirrors));
  EXPECT_FALSE(narrowImageToTrack(21, 0, TrackMirrors));
  EXPECT_EQ(audioImage.bytes.get(), disc);

  // Released while a track is out: the disc's buffer is freed once (the
  // sanitizer build sees a double free or a leak).
  ASSERT_TRUE(narrowImageToTrack(3, 4, TrackMirrors));
  releaseImage();
  EXPECT_EQ(audioImage.bytes, nullptr);
  EXPECT_EQ(loadedTrack, TrackNone);
}
