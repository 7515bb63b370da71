// The console progress line as a pass drives it: its bytes, the marks of
// the bar across passes and the spinner turns between drawings.
#include "app/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "repair/repair.h"
#include "scan/plain_pass.h"
#include "tests/test_image.h"

namespace {

// A detector answering from a script, so that a pass drives the console
// line as the run's scan does.
std::uint32_t (*answer)(const TrackSamples& track, RepairState& repairs,
                        std::uint32_t frame) = nullptr;

std::uint32_t scriptedDetector(const TrackSamples& track, RepairState& repairs,
                               std::uint32_t frame) {
  return answer ? answer(track, repairs, frame) : 0;
}

std::size_t glyphsIn(const std::string& out) {
  std::size_t glyphs = 0;
  for (const char* glyph : {"\r/ ", "\r- ", "\r\\ ", "\r| "}) {
    for (std::size_t at = out.find(glyph); at != std::string::npos; at = out.find(glyph, at + 1)) {
      ++glyphs;
    }
  }
  return glyphs;
}

class ProgressLine : public ::testing::Test {
 protected:
  // One plain pass of threshold 12000, stride 4, reach 3 over the test
  // image, with the repair state `repairs`; returns the bytes it wrote.
  std::string consolePass(RepairState& repairs, std::uint32_t& lastBarCell) {
    drawn.str("");
    runPass({scriptedDetector, 12000, 4, 3}, testSamples(), repairs, lastBarCell, display);
    return drawn.str();
  }

  // The console line, drawn on a string.
  std::ostringstream drawn;
  ProgressDisplay display{drawn, false};

  void SetUp() override {
    display.reset();
    answer = nullptr;
  }
  void TearDown() override { answer = nullptr; }
};

}  // namespace

TEST_F(ProgressLine, BytesOfASmallRecording) {
  // 20 frames, stride 4: frames 3, 7, 11, 15, 19 land in cells 9, 22, 35,
  // 48 and 61; a repair at frame 11 marks its cell and no other.
  makeTestImage(20);
  answer = [](const TrackSamples& track, RepairState& repairs,
              std::uint32_t frame) -> std::uint32_t {
    if (frame == 11 && repairs.currentChannel == 1) {
      repairRun(track, repairs, 0, 11);
      ++repairs.rightRepairCount;
    }
    return 0;
  };
  RepairRecorder recorder;
  std::uint32_t lastBarCell = 1;
  const std::string out = consolePass(recorder.state, lastBarCell);

  std::string bar(65, '.'), want;
  const char* glyphs[] = {"\r/ ", "\r- ", "\r\\ ", "\r| "};
  const struct {
    std::uint32_t cell;
    char mark;
    const char* counts;
  } draws[] = {{9, 'o', " 0/0\r"},
               {22, 'o', " 0/0\r"},
               {35, 'X', " 0/1\r"},
               {48, 'o', " 0/1\r"},
               {61, 'o', " 0/1\r"}};
  std::size_t phase = 0;
  for (const auto& d : draws) {
    bar[d.cell] = d.mark;
    want += glyphs[phase++ % 4] + bar + d.counts;
  }
  want += "\n";
  EXPECT_EQ(out, want);
}

TEST_F(ProgressLine, RepairsAfterThePassesLastDrawingMarkTheNextPassesFirstCell) {
  makeTestImage(20);
  RepairRecorder recorder;
  std::uint32_t lastBarCell = 1;
  consolePass(recorder.state, lastBarCell);
  ++recorder.state.leftRepairCount;  // as if repaired after the last drawing
  const std::string second = consolePass(recorder.state, lastBarCell);
  // Five drawings in the first pass turned the spinner to its second glyph.
  EXPECT_EQ(second.substr(0, 3 + 65), "\r- ........." + std::string("X") + std::string(55, '.'));
}

TEST_F(ProgressLine, SpinnerTurnsEveryTenThousandthVisitedFrame) {
  // Quiet stride 4 from 3 meets no multiple of 10000; every frame active
  // meets each one.
  makeTestImage(30'010);
  answer = [](const TrackSamples&, RepairState&, std::uint32_t) -> std::uint32_t { return 99999; };
  RepairRecorder recorder;
  std::uint32_t lastBarCell = 1;
  const std::string out = consolePass(recorder.state, lastBarCell);
  // 65 drawings plus the frames 10000, 20000 and 30000.
  EXPECT_EQ(glyphsIn(out), 65u + 3u);
  EXPECT_EQ(display.spinnerPhase(), (65u + 3u) % 4);
}

TEST_F(ProgressLine, SpinnerPeriodIsTenThousandFramesExactly) {
  // 13000 frames, stride 4 from frame 3: every bar cell (200 frames each) is
  // drawn once, 65 glyphs. Frame 9999 is visited and 10000 is not.
  makeTestImage(13'000);
  RepairRecorder recorder;
  std::uint32_t lastBarCell = 1;
  EXPECT_EQ(glyphsIn(consolePass(recorder.state, lastBarCell)), 65u);

  // Busy at 9999: frames 10000 and then 10004 are visited (10001 is not).
  // 10000 is the first frame of cell 50, so its spinner turn comes right
  // before that cell's drawing.
  display.reset();
  answer = [](const TrackSamples&, RepairState&, std::uint32_t frame) -> std::uint32_t {
    return frame == 9999 ? 12001 : 0;
  };
  lastBarCell = 1;
  const std::string out = consolePass(recorder.state, lastBarCell);
  EXPECT_EQ(glyphsIn(out), 66u);
  const std::size_t cell50 = out.find(std::string(51, 'o') + std::string(14, '.'));
  ASSERT_NE(cell50, std::string::npos);
  ASSERT_GE(cell50, 6u);
  EXPECT_EQ(out[cell50 - 6], '\r') << "the turn belongs right before the drawing";
  EXPECT_EQ(out[cell50 - 3], '\r');
}
