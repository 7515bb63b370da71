/*
 * Plants eight-sample windows around one frame of a test image and checks what
 * detectLanternsDefects makes of them. Named cases go through expectCases with an expected score
 * and outcome, while the row probes go through repairsOf, which looks at the recorded calls alone.
 * Many cases come in twins on either side of a bound, so a bound that moves by one fails one of
 * them. The case lists are functions because lanternsDefectsWindows gathers their windows again at
 * the end.
 */
#include "detect/lanterns_defects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "repair/repair.h"
#include "tests/test_image.h"
#include "tests/windows.h"

namespace {

constexpr std::uint32_t kFrames = DetectorTest::kFrames;
constexpr std::uint32_t kF = DetectorTest::kF;  // the frame under test

// Every window here is x(-1) .. x(6), frames f-1 .. f+6; the detector's
// run is the first pair, x(0) and x(1).
class LanternsDefects : public DetectorTest {
 protected:
  LanternsDefects() : DetectorTest(detectLanternsDefects, 2, -1) {}
};

// The calls the detector makes on a window in the left channel.
std::vector<RepairCall> repairsOf(const Window& window) {
  makeTestImage(kFrames, TrackLanterns);
  setSamples(0, kF - 1, window);
  RepairRecorder recorder;
  recorder.state.currentChannel = 0;
  detectLanternsDefects(testSamples(), recorder.state, kF);
  return recorder.calls();
}

// The samples of a signal rising by 10 a frame, x(0) and x(1) lowered.
const Window kRisingPair = {1040, -15334, -15324, 1070, 1080, 1090, 1100, 1110};

// Both pairs pass row 2. The rise of 4000 inside the second pair is needed: two steps of 16384 sum
// to 32768, short of the 36500 a busy tail must exceed, while 16384 + 4000 + 16384 + 0 = 36768
// passes.
const Window kDoublePair = {0, -16384, -16384, 0, -16384, -12384, 4000, 4000};

}  // namespace

namespace {
// The arguments of pair() are x(-1), d(-1), d(0), d(1), so pair(6000, -13000, 501, 12000) has x(0)
// = -7000. All row 4 cases score 25000 because d(0) lies between its neighbours and cancels out,
// leaving 12000 + 13000. A Kept case must miss all nine rows, not just the one it names.
std::vector<DetectorCase> firstPairMatchesOneOfNineRowsCases() {
  const std::vector<DetectorCase> cases = {
      {"row 2, rising line", kRisingPair, 32768, Outcome::Repaired},
      {"row 1, d(-1) = -17500 is not below", pair(8000, -17500, 0, 12000), 29500, Outcome::Kept},
      {"row 1, d(-1) = -17501", pair(8000, -17501, 0, 12000), 29501, Outcome::Repaired},
      {"row 4, d(0) = 500", pair(6000, -13000, 500, 12000), 25000, Outcome::Kept},
      {"row 4, d(0) = 550", pair(6000, -13000, 550, 12000), 25000, Outcome::Kept},
      {"row 4, d(0) = 501", pair(6000, -13000, 501, 12000), 25000, Outcome::Repaired},
      {"row 4, d(0) = 549", pair(6000, -13000, 549, 12000), 25000, Outcome::Repaired},
      {"row 7, x(0) = 0", pair(12500, -12500, 1260, 12500), 25000, Outcome::Kept},
      {"row 7, x(0) = 1", pair(12501, -12500, 1260, 12500), 25000, Outcome::Repaired},
  };
  return cases;
}
}  // namespace

TEST_F(LanternsDefects, FirstPairMatchesOneOfNineRows) {
  expectCases(firstPairMatchesOneOfNineRowsCases(), {TrackLanterns});
}

namespace {

struct RowProbe {
  int row;
  Window window;
  bool lone;  // repaired as a lone pair, else not at all
};

// Each row probed at its corner (every bound just met) and one step past each
// bound. The probes start at x(0) = 1, which row 7 asks for, and end flat.
std::vector<RowProbe> rowProbes() {
  // Restates kFirstPairRows, which is private to lanterns_defects.cc, so a change to a row there
  // needs the same change here. Where anyInside is set, the two zeros are just a sample inner
  // step.
  const struct {
    std::int32_t fallBelow, riseAbove;
    bool anyInside;
    std::int32_t insideMin, insideMax;
  } rows[] = {
      {-17500, 10300, true, 0, 0},        {-15800, 16200, true, 0, 0},
      {-11500, 21300, true, 0, 0},        {-12800, 11500, false, 501, 549},
      {-14400, 15600, false, -649, -601}, {-12600, 15800, false, 1901, 1949},
      {-12300, 12000, false, 1251, 1299}, {-16300, 14800, false, -149, -101},
      {-15200, 14800, false, 1401, 1449},
  };
  std::vector<RowProbe> probes;
  int number = 0;
  for (const auto& row : rows) {
    ++number;
    // Starting at 1 - into makes x(0) exactly 1: row 1 gives 17502, 1, 1, 10302 and then stays
    // level. The flat tail passes the quiet test and the inner steps stay far below 8500, so the
    // row match alone decides.
    const auto probe = [&](std::int32_t into, std::int32_t inside, std::int32_t out, bool lone) {
      probes.push_back({number, fromSteps(1 - into, {into, inside, out, 0, 0, 0, 0}), lone});
    };
    const std::int32_t into = row.fallBelow - 1, out = row.riseAbove + 1;
    probe(into, row.insideMin, out, true);
    probe(into, row.insideMax, out, true);
    // A near miss must not be caught by a different row. Row 1's window at -17500 leaves by 10301,
    // and the other rows ask for a rise above 11500 or more.
    probe(row.fallBelow, row.insideMin, out, false);
    probe(into, row.insideMin, row.riseAbove, false);
    // A plain row has no inner bound to step past, so these probes would be repaired.
    if (!row.anyInside) {
      probe(into, row.insideMin - 1, out, false);
      probe(into, row.insideMax + 1, out, false);
    }
  }
  return probes;
}

}  // namespace

TEST_F(LanternsDefects, EveryRowHoldsExactlyUpToItsBounds) {
  const std::vector<RepairCall> lone = {{2, kF, 0}}, none;
  for (const RowProbe& probe : rowProbes()) {
    SCOPED_TRACE(testing::Message() << "row " << probe.row);
    EXPECT_EQ(repairsOf(probe.window), probe.lone ? lone : none);
  }
}

namespace {
// The d(0) cases use row 1, which takes any inner step, so only the gate can turn them down. The
// level cases use row 2, because row 1's fall of at least 17501 from 32767 ends at 15266 and
// cannot reach 16383.
std::vector<DetectorCase> firstPairGateCases() {
  const std::vector<DetectorCase> cases = {
      {"d(0) = 8499", pair(10000, -18000, 8499, 11000), 29000, Outcome::Repaired},
      {"d(0) = -8499", pair(10000, -18000, -8499, 11000), 29000, Outcome::Repaired},
      {"d(0) = 8500", pair(10000, -18000, 8500, 11000), 29000, Outcome::Kept},
      {"d(0) = -8500", pair(10000, -18000, -8500, 11000), 29000, Outcome::Kept},
      {"x(0) = 16383", pair(32200, -15817, -100, 16317), 32134, Outcome::Repaired},
      {"x(0) = 16384", pair(32200, -15816, -101, 16317), 32133, Outcome::Kept},
      {"x(1) = 16383", pair(32100, -15817, 100, 16217), 32034, Outcome::Repaired},
      {"x(1) = 16384", pair(32100, -15817, 101, 16216), 32033, Outcome::Kept},
  };
  return cases;
}
}  // namespace

TEST_F(LanternsDefects, FirstPairGate) {
  expectCases(firstPairGateCases(), {TrackLanterns});
}

namespace {
std::vector<DetectorCase> lonePairNeedsAQuietTailCases() {
  // Takes sample values, not steps. With x(2) = 1070, x(3) = -7030 means d(2) = -8100. The score
  // stays 32768 because it uses no sample after x(2).
  const auto tail = [](std::int32_t x3, std::int32_t x4, std::int32_t x5, std::int32_t x6) {
    return Window{1040, -15334, -15324, 1070, x3, x4, x5, x6};
  };
  // A window that fails the quiet test loses the first pair's repair too, unless a second pair is
  // accepted. The last case has a second pair that fits row 2, but its sum of 32788 is not above
  // 36500.
  const std::vector<DetectorCase> cases = {
      {"every step falls by 8099", tail(-7029, -15128, -23227, -31326), 32768, Outcome::Repaired},
      {"d(2) = -8100", tail(-7030, -7020, -7010, -7000), 32768, Outcome::Kept},
      {"d(3) = -8100", tail(1080, -7020, -7010, -7000), 32768, Outcome::Kept},
      {"d(4) = -8100", tail(1080, 1090, -7010, -7000), 32768, Outcome::Kept},
      {"d(5) = -8100", tail(1080, 1090, 1100, -7000), 32768, Outcome::Kept},
      {"d(5) = -8099", tail(1080, 1090, 1100, -6999), 32768, Outcome::Repaired},
      {"d(5) = 14599", tail(1080, 1090, 1100, 15699), 32768, Outcome::Repaired},
      {"d(5) = 14600", tail(1080, 1090, 1100, 15700), 32768, Outcome::Kept},
      {"d(2) .. d(4) may rise freely", tail(20000, 30000, 32000, 32010), 32768, Outcome::Repaired},
      {"d(4) = 20000", tail(1080, 1090, 21090, 21100), 32768, Outcome::Repaired},
      {"second pair on the rising line, S = 32788", tail(-15304, -15294, 1100, 1110), 32768,
       Outcome::Kept},
  };
  return cases;
}
}  // namespace

TEST_F(LanternsDefects, LonePairNeedsAQuietTail) {
  expectCases(lonePairNeedsAQuietTailCases(), {TrackLanterns});
}

namespace {
std::vector<DetectorCase> busyTailRepairsTwoPairsOrNothingCases() {
  const auto tail = [](std::int32_t x3, std::int32_t x4, std::int32_t x5, std::int32_t x6) {
    return Window{0, -16384, -16384, 0, x3, x4, x5, x6};
  };
  // Rows a, b and c are the three plain rows. Cases that miss a row or the gate keep S above 36500
  // so that the named bound decides: row a at d(2) = -17500 has 17500 + 4000 + 10301 + 5200 =
  // 37001. The x(3) and x(4) cases start higher, since a fall of over 11500 from x(2) = 0 cannot
  // end near 16384.
  const std::vector<DetectorCase> cases = {
      {"two pairs, row b", kDoublePair, 32768, Outcome::TwoPairs},
      {"S = 36500", tail(-16384, -14384, 2000, 268), 32768, Outcome::Kept},
      {"S = 36501", tail(-16384, -14384, 2000, 267), 32768, Outcome::TwoPairs},
      {"row a corner", tail(-17501, -13501, -3200, 2000), 32768, Outcome::TwoPairs},
      {"row a, d(2) = -17500", tail(-17500, -13500, -3199, 2001), 32768, Outcome::Kept},
      {"row a, d(4) = 10300", tail(-17501, -13501, -3201, 1999), 32768, Outcome::Kept},
      {"row b, d(2) = -15800", tail(-15800, -11800, 4584, 2584), 32768, Outcome::Kept},
      {"row b, d(2) = -15801", tail(-15801, -11801, 4583, 2583), 32768, Outcome::TwoPairs},
      {"row b, d(4) = 16201", tail(-15801, -11801, 4400, 2400), 32768, Outcome::TwoPairs},
      {"row b, d(4) = 16200", tail(-15801, -11801, 4399, 2399), 32768, Outcome::Kept},
      {"row c corner", tail(-11501, -11501, 9800, 13800), 32768, Outcome::TwoPairs},
      {"row c, d(2) = -11500", tail(-11500, -11500, 9801, 13801), 32768, Outcome::Kept},
      {"row c, d(4) = 21300", tail(-11501, -11501, 9799, 13799), 32768, Outcome::Kept},
      {"d(3) = 8499", tail(-16384, -7885, 8499, 8499), 32768, Outcome::TwoPairs},
      {"d(3) = 8500", tail(-16384, -7884, 8500, 8500), 32768, Outcome::Kept},
      {"d(3) = -8499", tail(-16384, -24883, -8499, -8499), 32768, Outcome::TwoPairs},
      {"d(3) = -8500", tail(-16384, -24884, -8500, -8500), 32768, Outcome::Kept},
      {"x(3) = 16383", Window{16000, 0, 0, 32500, 16383, 16000, 32300, 28000}, 48500,
       Outcome::TwoPairs},
      {"x(3) = 16384", Window{16000, 0, 0, 32500, 16384, 16000, 32300, 28000}, 48500,
       Outcome::Kept},
      {"x(4) = 16383", Window{16000, 0, 0, 32000, 14000, 16383, 26700, 20700}, 48000,
       Outcome::TwoPairs},
      {"x(4) = 16384", Window{16000, 0, 0, 32000, 14000, 16384, 26700, 20700}, 48000,
       Outcome::Kept},
  };
  return cases;
}
}  // namespace

TEST_F(LanternsDefects, BusyTailRepairsTwoPairsOrNothing) {
  expectCases(busyTailRepairsTwoPairsOrNothingCases(), {TrackLanterns});
}

TEST_F(LanternsDefects, WorksOnTheCurrentChannelOnly) {
  expectCase({"right channel", kDoublePair, 32768, Outcome::TwoPairs}, TrackLanterns, 1);

  // The same window in the left channel is not seen from the right one.
  makeTestImage(kFrames, TrackLanterns);
  setSamples(0, kF - 1, kDoublePair);
  const std::vector<std::uint8_t> before = imageBytes();
  RepairRecorder recorder;
  recorder.state.currentChannel = 1;
  // Read from the left channel, the window would score 32768, so 0 shows that the samples came
  // from the right one.
  EXPECT_EQ(detectLanternsDefects(testSamples(), recorder.state, kF), 0u);
  EXPECT_TRUE(recorder.calls().empty());
  EXPECT_EQ(imageBytes(), before);
}

// Stays outside the unnamed namespace so that other code can link to it. It passes on the samples
// without the expected results. A new case list has to be added to the loop to be included.
DetectorWindows lanternsDefectsWindows() {
  DetectorWindows out{4, -1, {TrackLanterns}, {kRisingPair, kDoublePair}};
  for (const auto& cases :
       {firstPairMatchesOneOfNineRowsCases(), firstPairGateCases(), lonePairNeedsAQuietTailCases(),
        busyTailRepairsTwoPairsOrNothingCases()}) {
    for (const DetectorCase& c : cases) out.windows.push_back(c.window);
  }
  for (const RowProbe& probe : rowProbes()) out.windows.push_back(probe.window);
  return out;
}
