/*
 * Runs repairRun over small in-memory images and compares the image bytes, the counters, the log
 * text and the record with values worked out beforehand. The tests that touch samples call
 * makeTestImage first, then take a view of that image with testSamples. A RepairRecorder supplies
 * the state and collects the log; the tests about the record build their own RepairState instead,
 * so that they can look at the runs or share one record between tracks.
 */
#include "repair/repair.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "repair/sample.h"
#include "tests/test_image.h"

TEST(RepairRun, AddsDropOffsetWrappingInSixteenBits) {
  const struct {
    std::int32_t before, after;
  } cases[] = {
      {-16384, 0}, {0, 16384}, {-32768, -16384}, {16383, 32767}, {16384, -32768}, {20000, -29152},
  };
  // For the last case, 20000 + 16384 = 36384 does not fit in 16 signed bits: writeSample stores
  // the low 16 bits and readSample reads them back as 36384 - 65536 = -29152.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    makeTestImage(8);
    setSamples(0, 5, {c.before});
    RepairRecorder recorder;
    repairRun(testSamples(), recorder.state, 1, 5);
    EXPECT_EQ(readSample(testSamples(), 5, 0), c.after);
  }
}

TEST(RepairRun, ChangesOnlyItsRunInItsChannelAndCountsIt) {
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    makeTestImage(16);
    for (std::uint32_t f = 0; f < 16; ++f) setSamples(0, f, {-100}), setSamples(1, f, {-200});
    // Copied after the fill and before the repair, so comparing the whole image also catches a
    // change to the other channel or to a neighbouring frame.
    std::vector<std::uint8_t> expected = imageBytes();
    RepairRecorder recorder;
    recorder.state.currentChannel = channel;
    repairRun(testSamples(), recorder.state, 3, 6);
    for (std::uint32_t f = 6; f < 9; ++f) {
      // Left gives 16284 = 0x3F9C, stored as 9C 3F. The right sample of frame 6 starts 6 * 4 + 2 =
      // 26 bytes after kSampleBase.
      const std::int32_t now = (channel == 0 ? -100 : -200) + 16384;
      const std::uint64_t at = kSampleBase + samplePosition(f, channel);
      expected[at] = static_cast<std::uint8_t>(now & 0xFF);
      expected[at + 1] = static_cast<std::uint8_t>(now >> 8);
    }
    EXPECT_EQ(imageBytes(), expected);
    EXPECT_EQ(recorder.state.leftRepairCount, channel == 0 ? 3u : 0u);
    EXPECT_EQ(recorder.state.rightRepairCount, channel == 1 ? 3u : 0u);
  }
}

TEST(RepairRun, LogsOneLineBeforeRepairing) {
  makeTestImage(8);
  RepairRecorder recorder;
  recorder.state.currentChannel = 1;
  repairRun(testSamples(), recorder.state, 2, 3);
  repairRun(testSamples(), recorder.state, 0, 7);  // logged, changes nothing
  EXPECT_EQ(recorder.text(),
            "2 suspicious sample(s) in right channel at 0:0.000068, frame 3\n"
            "0 suspicious sample(s) in right channel at 0:0.000159, frame 7\n");
  EXPECT_EQ(recorder.state.rightRepairCount, 2u);
}

TEST(RepairLogLine, NamesChannelWithEqualWidth) {
  EXPECT_EQ(repairLogLine(2, 0, 5'883'456),
            "2 suspicious sample(s) in left  channel at 2:13.411697, frame 5883456");
  EXPECT_EQ(repairLogLine(1, 1, 2'866'500),
            "1 suspicious sample(s) in right channel at 1:5.000000, frame 2866500");
}

namespace {

// The runs as plain pairs, since RepairedRun has no equality operator to compare by.
std::vector<std::pair<std::uint32_t, std::uint32_t>> runsOf(const RepairRecord& record) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const RepairedRun& run : record.runs) runs.emplace_back(run.startFrame, run.count);
  return runs;
}

}  // namespace

TEST(RepairRun, RecordsEachRunInOrder) {
  makeTestImage(64);
  RepairRecord record;
  // A new record has room for a damaged rip's runs: recording one is no
  // allocation.
  EXPECT_TRUE(record.runs.empty());
  // A floor, not the exact room: the constructor reserves 4096 runs.
  EXPECT_GE(record.runs.capacity(), 1000u);
  // repairLog stays null here, so the runs are recorded without any log line.
  RepairState repairs(record);
  const TrackSamples track = testSamples();
  repairs.currentChannel = 1;
  repairRun(track, repairs, 2, 40);
  repairs.currentChannel = 0;
  repairRun(track, repairs, 1, 7);
  repairRun(track, repairs, 0, 9);  // raises nothing, so nothing to redo
  repairRun(track, repairs, 5, 7);  // the same frames again are a run of their own
  EXPECT_EQ(runsOf(record),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{40, 2}, {7, 1}, {7, 5}}));
}

TEST(RepairRun, ATrackOfADiscRecordsInTheDiscsFramesAndLogsInItsOwn) {
  // Tracks of 10 frames from frame 0 and from frame 25 of a disc of 40,
  // each with a state of its own over the disc's one record.
  makeTestImage(40);
  const std::vector<std::uint8_t> before = imageBytes();
  RepairRecord record;
  std::string lines;
  for (std::uint32_t first : {0u, 25u}) {
    TrackSamples track;
    ASSERT_TRUE(trackSamplesOf(testImage(), first, 10, TrackLanterns, &track));
    // A fresh state for each track, so the count is 2 both times and not 4 after the second.
    RepairState repairs(record);
    std::ostringstream log;
    repairs.repairLog = &log;
    repairs.currentChannel = 1;
    repairRun(track, repairs, 2, 3);
    EXPECT_EQ(repairs.rightRepairCount, 2u);
    lines += log.str();
  }
  // The second track's frame 3 is the disc's 25 + 3 = 28 in the record, while its log line still
  // says 3.
  EXPECT_EQ(runsOf(record),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 2}, {28, 2}}));
  EXPECT_EQ(lines,
            "2 suspicious sample(s) in right channel at 0:0.000068, frame 3\n"
            "2 suspicious sample(s) in right channel at 0:0.000068, frame 3\n");
  // The samples raised are the disc's.
  EXPECT_EQ(imageBytes(), withRunRaised(withRunRaised(before, 1, 3, 2), 1, 28, 2));
}
