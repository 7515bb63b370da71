#include "scan/curvature_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "repair/repair.h"
#include "repair/sample.h"
#include "scan/cpu.h"
#include "tests/test_image.h"

namespace {

// Group g straight from its definition.
std::vector<std::uint16_t> groupsByDefinition(const TrackSamples& track) {
  const std::uint32_t frames = track.frames;
  std::vector<std::uint16_t> groups(frames / kSummaryGroupFrames + 2, 0);
  for (std::uint32_t t = 1; t + 1 < frames; ++t) {
    for (int ch = 0; ch < 2; ++ch) {
      const int d2 = readSample(track, t - 1, ch) - 2 * readSample(track, t, ch) +
                     readSample(track, t + 1, ch);
      std::uint16_t& g = groups[t / kSummaryGroupFrames];
      g = std::max(g, static_cast<std::uint16_t>(std::min(std::abs(d2), 65535)));
    }
  }
  return groups;
}

// Full-scale noise (|d2| up to 131070, saturated), with quiet stretches
// and a single bend placed at the start, middle and end of groups.
void makeSummaryImage(std::uint32_t frames) {
  makeTestImage(frames);
  std::uint32_t seed = 7;
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (int ch = 0; ch < 2; ++ch) {
      seed = seed * 1664525u + 1013904223u;
      const bool loud = (f / 100) % 3 == 0;
      setSamples(ch, f, {loud ? static_cast<std::int32_t>(seed >> 16) - 32768 : 0});
    }
  }
  for (std::uint32_t f : {131u, 160u, 191u, 192u, 255u}) {
    if (f < frames) setSamples(f % 2, f, {1000 + static_cast<std::int32_t>(f)});
  }
}

}  // namespace

TEST(CurvatureSummary, SweepsGiveEachGroupsLargestBend) {
  // Tails of every length past the last whole group, and recordings too
  // short for one.
  for (std::uint32_t frames : {0u, 1u, 2u, 3u, 32u, 33u, 34u, 64u, 65u, 66u, 97u, 1000u, 4099u}) {
    makeSummaryImage(frames);
    const std::vector<std::uint16_t> want = groupsByDefinition(testSamples());
    for (bool avx2 : {false, true}) {
      SCOPED_TRACE(testing::Message() << frames << " frames, AVX2 " << avx2);
      scanMayUseAvx2 = avx2;
      CurvatureSummary summary;
      buildCurvatureSummary(summary, testSamples());
      EXPECT_TRUE(summary.valid);
      EXPECT_EQ(summary.frames, frames);
      EXPECT_EQ(summary.largest, want);
    }
  }
  scanMayUseAvx2 = true;
}

TEST(CurvatureSummary, ReadsTheTrackItIsGivenAndNoMore) {
  // Frames 300 .. 1299 of a recording whose frames around them bend by
  // 60000: the summary of those frames alone, whose largest bend is 2000
  // (a checked build stops on a read outside them).
  makeSummaryImage(1600);
  for (std::uint32_t f = 0; f < 1600; ++f) {
    for (int ch = 0; ch < 2; ++ch) {
      const bool inTrack = f >= 300 && f < 1300;
      setSamples(ch, f, {inTrack ? 1000 * static_cast<std::int32_t>(f % 2) : 30000 * (f % 2 == 0)});
    }
  }
  TrackSamples track;
  ASSERT_TRUE(trackSamplesOf(testImage(), 300, 1000, TrackLanterns, &track));
  const std::vector<std::uint16_t> want = groupsByDefinition(track);
  ASSERT_EQ(*std::max_element(want.begin(), want.end()), 2000);
  for (bool avx2 : {false, true}) {
    SCOPED_TRACE(testing::Message() << "AVX2 " << avx2);
    scanMayUseAvx2 = avx2;
    CurvatureSummary summary;
    buildCurvatureSummary(summary, track);
    EXPECT_EQ(summary.largest, want);
  }
  scanMayUseAvx2 = true;
}

TEST(CurvatureSummary, AnswersOnlyForTheRecordingItWasTakenOf) {
  makeSummaryImage(1000);
  CurvatureSummary summary;
  EXPECT_EQ(summaryLargestOver(summary, 1000, 448, 575), 65535u);  // not taken
  buildCurvatureSummary(summary, testSamples());
  // Frames 400 .. 599 are silent; groups 14 to 17 (448 .. 575) lie clear
  // of the loud stretches' edges.
  EXPECT_EQ(summaryLargestOver(summary, 1000, 448, 575), 0u);
  EXPECT_EQ(summaryLargestOver(summary, 1000, 0, 999), 65535u);
  EXPECT_EQ(summaryLargestOver(summary, 999, 448, 575), 65535u);    // another frame count
  EXPECT_EQ(summaryLargestOver(summary, 1000, 575, 448), 65535u);   // no frames
  EXPECT_EQ(summaryLargestOver(summary, 1000, 448, 5000), 65535u);  // past the groups
  releaseCurvatureSummary(summary);
  EXPECT_EQ(summaryLargestOver(summary, 1000, 448, 575), 65535u);
}

TEST(CurvatureSummary, ForgetsTheGroupsOfChangedFrames) {
  makeSummaryImage(1000);
  CurvatureSummary summary;
  buildCurvatureSummary(summary, testSamples());
  std::vector<std::uint16_t> want = summary.largest;
  // Frames 479 .. 481 lie in groups 14 and 15; an empty range is nothing.
  forgetCurvatureOf(summary, 479, 482);
  forgetCurvatureOf(summary, 600, 600);
  want[14] = want[15] = 65535;
  EXPECT_EQ(summary.largest, want);
  // Past the last group: clipped.
  forgetCurvatureOf(summary, 990, 5000);
  want[30] = want[31] = want[32] = 65535;
  EXPECT_EQ(summary.largest, want);
}

TEST(CurvatureSummary, ForgetsExactlyTheGroupsARecordedRunBent) {
  // A raised sample at s bends d2 at s-1 .. s+1: a run of n from s forgets
  // the groups of frames s-1 .. s+n and no other; in a track of a disc the
  // record holds s counted from the disc's first frame.
  const struct {
    std::uint32_t start, count;
    std::vector<std::size_t> forgotten;
  } cases[] = {
      {32, 1, {0, 1}},     // d2(31) lies in the group before
      {33, 1, {1}},        // s-1 is the group's first frame
      {62, 1, {1}},        // s+1 is the group's last frame
      {63, 1, {1, 2}},     // d2(64) lies in the group after
      {126, 2, {3, 4}},    // a pair across a border
      {200, 5, {6}},       // a run of five inside one group
      {1, 1, {0}},         // the first frame with a frame before it
      {990, 5, {30, 31}},  // near the end
  };
  for (std::uint32_t firstFrame : {0u, 77u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "run of " << c.count << " from " << c.start
                                      << ", track from disc frame " << firstFrame);
      makeTestImage(1100);  // silence: every group 0
      TrackSamples track;
      ASSERT_TRUE(trackSamplesOf(testImage(), firstFrame, 1000, TrackLanterns, &track));
      CurvatureSummary summary;
      buildCurvatureSummary(summary, track);
      std::vector<std::uint16_t> want = summary.largest;
      for (std::size_t g : c.forgotten) want[g] = 65535;
      RepairRecord record;
      RepairState repairs(record);
      repairRun(track, repairs, c.count, c.start);
      forgetRepairedRuns(summary, track, record, 0);
      EXPECT_EQ(summary.largest, want);
    }
  }
}

TEST(CurvatureSummary, ForgetsOnlyTheRunsRecordedSinceItWasAsked) {
  makeTestImage(1000);
  const TrackSamples track = testSamples();
  CurvatureSummary summary;
  buildCurvatureSummary(summary, track);
  std::vector<std::uint16_t> want = summary.largest;
  RepairRecord record;
  RepairState repairs(record);
  repairRun(track, repairs, 1, 100);  // groups 3 (frames 99 .. 101)
  const std::size_t recorded = record.runs.size();
  repairRun(track, repairs, 2, 500);  // and 15 (499 .. 502)
  repairRun(track, repairs, 1, 700);  // and 21 (699 .. 701)
  forgetRepairedRuns(summary, track, record, recorded);
  want[15] = want[21] = 65535;
  EXPECT_EQ(summary.largest, want);
}
