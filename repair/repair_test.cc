/*
 * Checks how repairRun raises, counts, logs and records a run, and how repairLogLine words it. The
 * tests share the program-wide repair state and one image, so each that repairs calls
 * makeTestImage first and relies on it for zero counters, the left channel and an empty record.
 */
#include "repair/repair.h"

#include <gtest/gtest.h>

#include "repair/sample.h"
#include "tests/test_image.h"

// 20000 + 16384 = 36384 no longer fits in signed 16 bits and reads back as 36384 - 65536 = -29152.
TEST(RepairRun, AddsDropOffsetWrappingInSixteenBits) {
  const struct {
    std::int32_t before, after;
  } cases[] = {
      {-16384, 0}, {0, 16384}, {-32768, -16384}, {16383, 32767}, {16384, -32768}, {20000, -29152},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    makeTestImage(8);
    setSamples(0, 5, {c.before});
    repairRun(1, 5);
    EXPECT_EQ(readSample(5, 0), c.after);
  }
}

TEST(RepairRun, ChangesOnlyItsRunInItsChannelAndCountsIt) {
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    makeTestImage(16);
    for (std::uint32_t f = 0; f < 16; ++f) setSamples(0, f, {-100}), setSamples(1, f, {-200});
    // Comparing the whole image, not just the run, also catches a write to the other channel or a
    // neighbouring frame.
    std::vector<std::uint8_t> expected = imageBytes();
    currentChannel = channel;
    repairRun(3, 6);
    for (std::uint32_t f = 6; f < 9; ++f) {
      // Left gives 16284, 0x3F9C, stored low byte first as 9C 3F.
      const std::int32_t now = (channel == 0 ? -100 : -200) + 16384;
      expected[samplePosition(f, channel)] = static_cast<std::uint8_t>(now & 0xFF);
      expected[samplePosition(f, channel) + 1] = static_cast<std::uint8_t>(now >> 8);
    }
    EXPECT_EQ(imageBytes(), expected);
    EXPECT_EQ(leftRepairCount, channel == 0 ? 3u : 0u);
    EXPECT_EQ(rightRepairCount, channel == 1 ? 3u : 0u);
  }
}

TEST(RepairRun, LogsOneLineBeforeRepairing) {
  makeTestImage(8);
  RepairRecorder recorder;
  currentChannel = 1;
  repairRun(2, 3);
  repairRun(0, 7);  // logged, changes nothing
  EXPECT_EQ(recorder.text(),
            "2 suspicious sample(s) in right channel at 0:0.000068, frame 3\n"
            "0 suspicious sample(s) in right channel at 0:0.000159, frame 7\n");
  EXPECT_EQ(rightRepairCount, 2u);
}

TEST(RepairLogLine, NamesChannelWithEqualWidth) {
  // At 44100 frames a second this is 133.411701 s; the expected .411697 is the nearest
  // single-precision value, so computing in double would change the text.
  EXPECT_EQ(repairLogLine(2, 0, 5'883'456),
            "2 suspicious sample(s) in left  channel at 2:13.411697, frame 5883456");
  EXPECT_EQ(repairLogLine(1, 1, 2'866'500),
            "1 suspicious sample(s) in right channel at 1:5.000000, frame 2866500");
}

TEST(RepairRun, RecordsEachRunInOrderUntilReset) {
  makeTestImage(64);
  EXPECT_TRUE(repairedRuns.empty());
  currentChannel = 1;
  repairRun(2, 40);
  currentChannel = 0;
  repairRun(1, 7);
  repairRun(0, 9);  // raises nothing, so nothing to redo
  repairRun(5, 7);  // the same frames again are a run of their own
  // Pairs are start frame then count, the reverse of repairRun's arguments.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {{40, 2}, {7, 1}, {7, 5}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
  for (const RepairedRun& run : repairedRuns) got.emplace_back(run.startFrame, run.count);
  EXPECT_EQ(got, want);

  const std::size_t room = repairedRuns.capacity();
  resetRepairState();
  EXPECT_TRUE(repairedRuns.empty());
  // The room stays for the next rip: recording a run is no allocation.
  EXPECT_GE(repairedRuns.capacity(), room);
  // Three runs alone would not need this much, so the room must be reserved ahead.
  EXPECT_GE(repairedRuns.capacity(), 1000u);
}
