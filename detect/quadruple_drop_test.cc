#include "detect/quadruple_drop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "repair/repair.h"
#include "repair/sample.h"
#include "tests/test_image.h"
#include "tests/windows.h"

namespace {

// The frame under test is DetectorTest::kF; its window is frames 7 .. 16.
constexpr std::uint32_t kRun = 4;      // frames f .. f+3 are the suspects
constexpr std::int32_t kLevel = 1000;  // the level the plainest damage sits on

// Its windows are x(-3) .. x(6), around the suspects x(0) .. x(3).
class QuadrupleDrop : public DetectorTest, protected RunWindows {
 protected:
  QuadrupleDrop() : DetectorTest(detectQuadrupleDrop, kRun, -3), RunWindows(kRun, kLevel) {}
};

// The table of JudgesWindows, also run through the screened pass.
struct JudgedWindows : RunWindows {
  JudgedWindows() : RunWindows(kRun, kLevel) {}
  std::vector<DetectorCase> cases() const {
    return {
        {"flat", line(kLevel, 0), 0, Outcome::Kept},
        {"straight line", line(0, 3000), 0, Outcome::Kept},
        {"run lowered on a level", lowered(line(kLevel, 0)), 65536, Outcome::Repaired},
        // Gate 1: the fall into the run must exceed 15600.
        {"rising 783, fall 15601", lowered(line(0, 783)), 65536, Outcome::Repaired},
        {"rising 784, fall 15600", lowered(line(0, 784)), 65536, Outcome::Kept},
        // Gate 2: the rise out of the run must exceed 13900.
        {"falling 2483, rise 13901", lowered(line(5000, -2483)), 65536, Outcome::Repaired},
        {"falling 2484, rise 13900", lowered(line(5000, -2484)), 65536, Outcome::Kept},
        // Room: each suspect must stay within 16 bits when raised.
        {"suspects at 16383", lowered(line(32767, 0)), 65536, Outcome::Repaired},
        {"x(0) at 16384",
         {32767, 32767, 32767, 16384, 16383, 16383, 16383, 32767, 32767, 32767},
         65534,
         Outcome::Kept},
        {"x(1) at 16384",
         {32767, 32767, 32767, 16383, 16384, 16383, 16383, 32767, 32767, 32767},
         65540,
         Outcome::Kept},
        {"x(2) at 16384",
         {32767, 32767, 32767, 16383, 16383, 16384, 16383, 32767, 32767, 32767},
         65540,
         Outcome::Kept},
        {"x(3) at 16384",
         {32767, 32767, 32767, 16383, 16383, 16383, 16384, 32767, 32767, 32767},
         65534,
         Outcome::Kept},
        // Rough ends add U to both scores: S = 65536 + U, R = U; 4R < S holds up
        // to U = 21845, and nothing else can accept.
        {"U 21845", withEnds(lowered(line(kLevel, 0)), 21845), 87381, Outcome::Repaired},
        {"U 21846", withEnds(lowered(line(kLevel, 0)), 21846), 87382, Outcome::Kept},
        // The ratio is strict: 4R = S is not enough (a bend of -2 at x(0) gives
        // S = 65534 + U, R = 2 + U).
        {"bend -2, 4R just under S", withEnds(lowered(bentAt(0, -2)), 21841), 87375,
         Outcome::Repaired},
        {"bend -2, 4R = S", withEnds(lowered(bentAt(0, -2)), 21842), 87376, Outcome::Kept},
        // A sharp bend left inside the raised run (d2'(0) = 5000) is no veto.
        {"bend 5000 in the run", lowered(bentAt(0, 5000)), 70536, Outcome::Repaired},
    };
  }
};

TEST_F(QuadrupleDrop, JudgesWindows) {
  expectCases(JudgedWindows().cases(), {TrackLanterns, TrackMirrors});
}

TEST_F(QuadrupleDrop, RepairedRunIsSmooth) {
  makeTestImage(kFrames);
  setSamples(0, kF - 3, lowered(line(32767, 0)));
  RepairRecorder recorder;

  EXPECT_EQ(detectQuadrupleDrop(testSamples(), recorder.state, kF),
            65536u);  // the score before the repair
  for (std::uint32_t k = 0; k < kRun; ++k) EXPECT_EQ(readSample(testSamples(), kF + k, 0), 32767);
  EXPECT_EQ(detectQuadrupleDrop(testSamples(), recorder.state, kF), 0u);
  EXPECT_EQ(recorder.calls().size(), 1u);
}

// Every frame of a longer signal judged on its own, with the damage still in
// place: only a run of exactly four is repaired, and only from its first frame.
TEST_F(QuadrupleDrop, RepairsOnlyAFourSampleRunAndOnlyAtItsStart) {
  for (std::uint32_t length = 1; length <= 5; ++length) {
    SCOPED_TRACE("run of " + std::to_string(length));
    std::vector<RepairCall> calls;
    for (std::uint32_t f = 3; f + 6 < kFrames; ++f) {
      makeTestImage(kFrames);
      setSamples(0, 0, std::vector<std::int32_t>(kFrames, kLevel));
      setSamples(0, kF, std::vector<std::int32_t>(length, kLevel - kDropOffset));
      RepairRecorder recorder;
      detectQuadrupleDrop(testSamples(), recorder.state, f);
      for (const RepairCall& call : recorder.calls()) calls.push_back(call);
    }
    if (length == kRun) {
      EXPECT_EQ(calls, (std::vector<RepairCall>{{kRun, kF, 0}}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

TEST_F(QuadrupleDrop, ReadsAndRepairsTheCurrentChannelOnly) {
  makeTestImage(kFrames);
  setSamples(0, 0, std::vector<std::int32_t>(kFrames, kLevel));
  setSamples(1, kF - 3, lowered(line(kLevel, 0)));
  const std::vector<std::uint8_t> before = imageBytes();
  RepairRecorder recorder;

  recorder.state.currentChannel = 0;
  EXPECT_EQ(detectQuadrupleDrop(testSamples(), recorder.state, kF), 0u);
  EXPECT_TRUE(recorder.calls().empty());

  recorder.state.currentChannel = 1;
  EXPECT_EQ(detectQuadrupleDrop(testSamples(), recorder.state, kF), 65536u);
  EXPECT_EQ(recorder.calls(), (std::vector<RepairCall>{{kRun, kF, 1}}));
  EXPECT_EQ(imageBytes(), withRunRaised(before, 1, kF, kRun));
}

}  // namespace

DetectorWindows quadrupleDropWindows() {
  DetectorWindows out{3, -3, {TrackLanterns, TrackMirrors}, {}};
  for (const DetectorCase& c : JudgedWindows().cases()) out.windows.push_back(c.window);
  return out;
}
