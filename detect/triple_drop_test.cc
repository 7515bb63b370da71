#include "detect/triple_drop.h"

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

// The frame under test is DetectorTest::kF; its window is frames 7 .. 15.
constexpr std::uint32_t kRun = 3;      // frames f .. f+2 are the suspects
constexpr std::int32_t kLevel = 1000;  // the level the plainest damage sits on

// Its windows are x(-3) .. x(5), around the suspects x(0) .. x(2).
class TripleDrop : public DetectorTest, protected RunWindows {
 protected:
  TripleDrop() : DetectorTest(detectTripleDrop, kRun, -3), RunWindows(kRun, kLevel) {}
};

// The table of JudgesWindows, also run through the screened pass.
struct JudgedWindows : RunWindows {
  JudgedWindows() : RunWindows(kRun, kLevel) {}
  std::vector<DetectorCase> cases() const {
    return {
        {"flat", line(kLevel, 0), 0, Outcome::Kept},
        {"straight line", line(0, 3000), 0, Outcome::Kept},
        {"run lowered on a level", lowered(line(kLevel, 0)), 65536, Outcome::Repaired},
        // Gate 1: the fall into the run must exceed 14000.
        {"rising 2383, fall 14001", lowered(line(0, 2383)), 65536, Outcome::Repaired},
        {"rising 2384, fall 14000", lowered(line(0, 2384)), 65536, Outcome::Kept},
        // Gate 2: the rise out of the run must exceed 11000.
        {"falling 5383, rise 11001", lowered(line(5000, -5383)), 65536, Outcome::Repaired},
        {"falling 5384, rise 11000", lowered(line(5000, -5384)), 65536, Outcome::Kept},
        // Room: each suspect must stay within 16 bits when raised.
        {"suspects at 16383", lowered(line(32767, 0)), 65536, Outcome::Repaired},
        {"x(0) at 16384",
         {32767, 32767, 32767, 16384, 16383, 16383, 32767, 32767, 32767},
         65534,
         Outcome::Kept},
        {"x(1) at 16384",
         {32767, 32767, 32767, 16383, 16384, 16383, 32767, 32767, 32767},
         65540,
         Outcome::Kept},
        {"x(2) at 16384",
         {32767, 32767, 32767, 16383, 16383, 16384, 32767, 32767, 32767},
         65534,
         Outcome::Kept},
        // Rough ends add U to both scores: S = 65536 + U, R = U. The first
        // branch (4R < S) holds up to U = 21845, the second (5R < 2S, with no
        // curvature left in the run) up to 43690.
        {"U 21845", withEnds(lowered(line(kLevel, 0)), 21845), 87381, Outcome::Repaired},
        {"U 21846", withEnds(lowered(line(kLevel, 0)), 21846), 87382, Outcome::Repaired},
        {"U 43690", withEnds(lowered(line(kLevel, 0)), 43690), 109226, Outcome::Repaired},
        {"U 43691", withEnds(lowered(line(kLevel, 0)), 43691), 109227, Outcome::Kept},
        // A bend of 1000 at x(0) bars the second branch, so the first one
        // alone decides: R = 1000 + U, S = 66536 + U.
        {"bend 1000, U 20845", withEnds(lowered(bentAt(0, 1000)), 20845), 87381, Outcome::Repaired},
        {"bend 1000, U 20846", withEnds(lowered(bentAt(0, 1000)), 20846), 87382, Outcome::Kept},
        // Both ratios are strict: 4R = S and 5R = 2S are not enough. A bend of
        // -1001 at x(0) keeps the second branch out of the first pair.
        {"bend -1001, 4R just under S", withEnds(lowered(bentAt(0, -1001)), 20176), 84711,
         Outcome::Repaired},
        {"bend -1001, 4R = S", withEnds(lowered(bentAt(0, -1001)), 20177), 84712, Outcome::Kept},
        {"bend -2, 5R just under 2S", withEnds(lowered(bentAt(0, -2)), 43685), 109219,
         Outcome::Repaired},
        {"bend -2, 5R = 2S", withEnds(lowered(bentAt(0, -2)), 43686), 109220, Outcome::Kept},
        // The second branch's limits on the curvature left in the raised run;
        // U = 30000 keeps the first branch out and the ratio of the second in.
        {"d2'(0) 999", withEnds(lowered(bentAt(0, 999)), 30000), 96535, Outcome::Repaired},
        {"d2'(0) 1000", withEnds(lowered(bentAt(0, 1000)), 30000), 96536, Outcome::Kept},
        {"d2'(0) -999", withEnds(lowered(bentAt(0, -999)), 30000), 94537, Outcome::Repaired},
        {"d2'(0) -1000", withEnds(lowered(bentAt(0, -1000)), 30000), 94536, Outcome::Kept},
        {"d2'(1) 499", withEnds(lowered(bentAt(1, 499)), 30000), 96035, Outcome::Repaired},
        {"d2'(1) 500", withEnds(lowered(bentAt(1, 500)), 30000), 96036, Outcome::Kept},
        {"d2'(1) -499", withEnds(lowered(bentAt(1, -499)), 30000), 96035, Outcome::Repaired},
        {"d2'(1) -500", withEnds(lowered(bentAt(1, -500)), 30000), 96036, Outcome::Kept},
        {"d2'(2) 499", withEnds(lowered(bentAt(2, 499)), 30000), 96035, Outcome::Repaired},
        {"d2'(2) 500", withEnds(lowered(bentAt(2, 500)), 30000), 96036, Outcome::Kept},
        {"d2'(2) -499", withEnds(lowered(bentAt(2, -499)), 30000), 95037, Outcome::Repaired},
        {"d2'(2) -500", withEnds(lowered(bentAt(2, -500)), 30000), 95036, Outcome::Kept},
    };
  }
};

TEST_F(TripleDrop, JudgesWindows) {
  expectCases(JudgedWindows().cases(), {TrackLanterns, TrackMirrors});
}

TEST_F(TripleDrop, RepairedRunIsSmooth) {
  makeTestImage(kFrames);
  setSamples(0, kF - 3, lowered(line(32767, 0)));
  RepairRecorder recorder;

  EXPECT_EQ(detectTripleDrop(testSamples(), recorder.state, kF),
            65536u);  // the score before the repair
  for (std::uint32_t k = 0; k < kRun; ++k) EXPECT_EQ(readSample(testSamples(), kF + k, 0), 32767);
  EXPECT_EQ(detectTripleDrop(testSamples(), recorder.state, kF), 0u);
  EXPECT_EQ(recorder.calls().size(), 1u);
}

// Every frame of a longer signal judged on its own, with the damage still in
// place: only a run of exactly three is repaired, and only from its first frame.
TEST_F(TripleDrop, RepairsOnlyAThreeSampleRunAndOnlyAtItsStart) {
  for (std::uint32_t length = 1; length <= 5; ++length) {
    SCOPED_TRACE("run of " + std::to_string(length));
    std::vector<RepairCall> calls;
    for (std::uint32_t f = 3; f + 5 < kFrames; ++f) {
      makeTestImage(kFrames);
      setSamples(0, 0, std::vector<std::int32_t>(kFrames, kLevel));
      setSamples(0, kF, std::vector<std::int32_t>(length, kLevel - kDropOffset));
      RepairRecorder recorder;
      detectTripleDrop(testSamples(), recorder.state, f);
      for (const RepairCall& call : recorder.calls()) calls.push_back(call);
    }
    if (length == kRun) {
      EXPECT_EQ(calls, (std::vector<RepairCall>{{kRun, kF, 0}}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

TEST_F(TripleDrop, ReadsAndRepairsTheCurrentChannelOnly) {
  makeTestImage(kFrames);
  setSamples(0, 0, std::vector<std::int32_t>(kFrames, kLevel));
  setSamples(1, kF - 3, lowered(line(kLevel, 0)));
  const std::vector<std::uint8_t> before = imageBytes();
  RepairRecorder recorder;

  recorder.state.currentChannel = 0;
  EXPECT_EQ(detectTripleDrop(testSamples(), recorder.state, kF), 0u);
  EXPECT_TRUE(recorder.calls().empty());

  recorder.state.currentChannel = 1;
  EXPECT_EQ(detectTripleDrop(testSamples(), recorder.state, kF), 65536u);
  EXPECT_EQ(recorder.calls(), (std::vector<RepairCall>{{kRun, kF, 1}}));
  EXPECT_EQ(imageBytes(), withRunRaised(before, 1, kF, kRun));
}

}  // namespace

DetectorWindows tripleDropWindows() {
  DetectorWindows out{2, -3, {TrackLanterns, TrackMirrors}, {}};
  for (const DetectorCase& c : JudgedWindows().cases()) out.windows.push_back(c.window);
  return out;
}
