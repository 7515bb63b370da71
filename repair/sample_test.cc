/*
 * Checks that a track view addresses the image's own sample bytes rather than a copy, and that its
 * bounds hold. Each test builds a small disc whose sample values equal their frame numbers, so a
 * value read back tells which disc frame was reached. Views are then cut by frame range or from
 * the declared data size, and the last test covers access outside a view in checked builds.
 */
#include "repair/sample.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "image/audio_image.h"

namespace {

// A disc image of `frames` frames, frame f holding f in both channels.
AudioImage countingDisc(std::uint32_t frames) {
  AudioImage disc;
  // A frame takes 4 bytes, two channels of 16 bits, after the kSampleBase bytes before the
  // samples.
  disc.bytes = allocateImageBytes(kSampleBase + 4 * frames);
  disc.size = kSampleBase + 4 * frames;
  disc.declaredDataSize = 4 * frames;
  writeCanonicalHeader(disc.bytes.get(), 4 * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    writeLe16(disc.bytes.get() + kSampleBase + 4 * f, static_cast<std::uint16_t>(f));
    writeLe16(disc.bytes.get() + kSampleBase + 4 * f + 2, static_cast<std::uint16_t>(f));
  }
  return disc;
}

}  // namespace

TEST(TrackSamples, ATrackOfADiscIsItsFramesInTheDiscsBuffer) {
  AudioImage disc = countingDisc(20);
  // Frames 15 .. 19, the last of the disc.
  TrackSamples track;
  // 15 + 5 = 20 ends exactly at the disc's end, the furthest a track may reach.
  ASSERT_TRUE(trackSamplesOf(disc, 15, 5, TrackMirrors, &track));
  EXPECT_EQ(track.id, TrackMirrors);
  EXPECT_EQ(track.frames, 5u);
  EXPECT_EQ(track.firstFrame, 15u);
  EXPECT_EQ(readSample(track, 0, 0), 15);
  EXPECT_EQ(readSample(track, 4, 1), 19);
  writeSample(track, 4, 1, 0x4242);
  // Track frame 4 is disc frame 15 + 4 = 19; the 2 skips its left sample, which must stay 19.
  EXPECT_EQ(readLe16(disc.bytes.get() + kSampleBase + 4 * 19 + 2), 0x4242);
  EXPECT_EQ(readLe16(disc.bytes.get() + kSampleBase + 4 * 19), 19);

  // A track that would reach past the disc's end is refused, the view kept.
  EXPECT_FALSE(trackSamplesOf(disc, 16, 5, TrackLanterns, &track));
  // Even an empty track is refused when it starts past frame 20.
  EXPECT_FALSE(trackSamplesOf(disc, 21, 0, TrackLanterns, &track));
  EXPECT_FALSE(trackSamplesOf(AudioImage{}, 0, 0, TrackLanterns, &track));
  EXPECT_EQ(track.firstFrame, 15u);
  EXPECT_EQ(track.id, TrackMirrors);
}

TEST(TrackSamples, ARipIsTheFramesItsHeaderDeclaresThatTheBufferHolds) {
  const struct {
    std::uint32_t declared, held, want;
  } cases[] = {{40, 40, 40}, {1'000'000, 40, 40}, {12, 40, 12}, {0, 40, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.declared << " declared, " << c.held << " held");
    AudioImage rip = countingDisc(c.held);
    // Only the field changes; the buffer still holds c.held frames, so the smaller count must win.
    rip.declaredDataSize = 4 * c.declared;
    const TrackSamples track = ripSamplesOf(rip, TrackLanterns);
    EXPECT_EQ(track.bytes, rip.bytes.get() + kSampleBase);
    EXPECT_EQ(track.frames, c.want);
    EXPECT_EQ(track.firstFrame, 0u);
    EXPECT_EQ(track.id, TrackLanterns);
  }
  // Nothing loaded: a track of no frames.
  EXPECT_EQ(ripSamplesOf(AudioImage{}, TrackNone).frames, 0u);
}

#ifdef BITMEND_CHECKED_SAMPLES
TEST(TrackSamplesDeathTest, ACheckedBuildStopsOnAnAccessOutsideTheView) {
  // The threadsafe style reruns the test binary for each death check instead of continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AudioImage disc = countingDisc(20);
  TrackSamples track;
  ASSERT_TRUE(trackSamplesOf(disc, 5, 5, TrackLanterns, &track));
  EXPECT_EQ(readSample(track, 4, 1), 9);
  // Frame 10 of the disc is there, but not in the track.
  EXPECT_DEATH(readSample(track, 5, 0), "");
  EXPECT_DEATH(writeSample(track, 5, 0, 0), "");
  EXPECT_DEATH(readSample(TrackSamples{}, 0, 0), "");
}
#endif
