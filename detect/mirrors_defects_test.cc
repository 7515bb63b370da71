/*
 * Plants eight-sample windows around one frame of a test image and checks that
 * detectMirrorsDefects picks the right shape: a lone pair, a run of five, two pairs or nothing.
 * The case lists follow the detector's order of decisions, from the pair rows and the gate to the
 * quiet tail and the two longer shapes, so a window for a later step must first pass the earlier
 * ones. Row probes compare only the recorded calls, while named cases state a score as well.
 * mirrorsDefectsWindows collects the windows of both kinds at the end.
 */
#include "detect/mirrors_defects.h"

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
class MirrorsDefects : public DetectorTest {
 protected:
  // The 2 is the length of the run x(0), x(1), and -1 is the offset from the frame under test to a
  // window's first sample.
  MirrorsDefects() : DetectorTest(detectMirrorsDefects, 2, -1) {}
};

// The calls the detector makes on a window in the left channel.
std::vector<RepairCall> repairsOf(const Window& window) {
  // Each window gets a fresh image, so samples planted for the previous one cannot take part.
  makeTestImage(kFrames, TrackMirrors);
  setSamples(0, kF - 1, window);
  RepairRecorder recorder;
  recorder.state.currentChannel = 0;
  detectMirrorsDefects(testSamples(), recorder.state, kF);
  return recorder.calls();
}

// A waveform falling by 125 a frame with x(0) and x(1) lowered.
const Window kFallingPair = {1125, -15384, -15509, 750, 625, 500, 375, 250};

// x(0) .. x(4) lowered between x(-1) and x(5).
const Window kRunOfFive = {-1100, -17784, -18009, -18334, -18484, -18584, -2300, -2400};

}  // namespace

namespace {
// In row 2 the signal keeps falling after the pair, so its score is small: 124 + 16459 = 16583 for
// a fall of 349. Its quiet tail still means that only x(0) and x(1) are repaired. Changing one
// sample of the falling line can move the score as well as the step: x(-1) = 916 instead of 1125
// takes 209 off 32768. The full-scale case needs steps wider than 16 bits.
std::vector<DetectorCase> pairMatchesOneOfSixRowsCases() {
  const std::vector<DetectorCase> cases = {
      {"flat level: d(0) = 0 fits no row", Window{0, -16384, -16384, 0, 0, 0, 0, 0}, 32768,
       Outcome::Kept},
      {"row 3, falling line", kFallingPair, 32768, Outcome::Repaired},
      {"row 3, d(-1) = -16300", Window{916, -15384, -15509, 750, 625, 500, 375, 250}, 32559,
       Outcome::Kept},
      {"row 3, d(-1) = -16301", Window{917, -15384, -15509, 750, 625, 500, 375, 250}, 32560,
       Outcome::Repaired},
      {"row 3, d(0) = -150", Window{1125, -15384, -15534, 750, 625, 500, 375, 250}, 32793,
       Outcome::Kept},
      {"row 3, d(0) = -100", Window{1125, -15384, -15484, 750, 625, 500, 375, 250}, 32743,
       Outcome::Kept},
      {"row 3, d(0) = -149", Window{1125, -15384, -15533, 750, 625, 500, 375, 250}, 32792,
       Outcome::Repaired},
      {"row 3, d(0) = -101", Window{1125, -15384, -15485, 750, 625, 500, 375, 250}, 32744,
       Outcome::Repaired},
      // A longer run of low samples falling on into x(2) and beyond.
      {"row 2, fall of 349", fromSteps(0, {-16684, -225, -349, -100, -100, -100, -100}), 16583,
       Outcome::Repaired},
      {"row 2, fall of 301", fromSteps(0, {-16684, -225, -301, -100, -100, -100, -100}), 16535,
       Outcome::Repaired},
      {"row 2, fall of 350", fromSteps(0, {-16684, -225, -350, -100, -100, -100, -100}), 16584,
       Outcome::Kept},
      {"row 2, fall of 300", fromSteps(0, {-16684, -225, -300, -100, -100, -100, -100}), 16534,
       Outcome::Kept},
      {"row 4", Window{12000, -12000, -12000, 12000, 12000, 12000, 12000, 12000}, 48000,
       Outcome::Repaired},
      // d(1) = 65535, the step from -32768 to 32767: score 66303 + 22232.
      {"row 4, leaving by the full-scale step",
       Window{-9000, -32000, -32768, 32767, 32767, 32767, 32767, 32767}, 88535, Outcome::Repaired},
  };
  return cases;
}
}  // namespace

TEST_F(MirrorsDefects, PairMatchesOneOfSixRows) {
  expectCases(pairMatchesOneOfSixRowsCases(), {TrackMirrors});
}

namespace {

struct RowProbe {
  // Counted from 1 in table order, to label failures.
  int row;
  Window window;
  bool lone;  // repaired as a lone pair, else not at all
};

// Each row probed at its corners (every bound just met) and one step past each
// bound. The probes start at x(0) = 1 and end flat.
std::vector<RowProbe> rowProbes() {
  // This is the widest step between two 16-bit samples, 32767 - (-32768), so no window could go
  // past it.
  constexpr std::int32_t kOpen = 65535;  // no upper bound on the step out
  // Restates kPairRows, which is private to mirrors_defects.cc, and has to change with it. outMin
  // and outMax are themselves accepted, so above(17400) becomes 17401 here, while fallBelow is the
  // first value refused.
  const struct {
    std::int32_t fallBelow, outMin, outMax;
    bool anyInside;
    std::int32_t insideMin, insideMax;
  } rows[] = {
      {-16400, 17401, kOpen, false, 6301, 6349},   {-16300, -349, -301, false, -249, -201},
      {-16300, 14801, kOpen, false, -149, -101},   {-22800, 21401, kOpen, true, 0, 0},
      {-16700, 11501, kOpen, false, -2299, -2101}, {-19300, 18201, kOpen, false, 2801, 2849},
  };
  std::vector<RowProbe> probes;
  int number = 0;
  for (const auto& row : rows) {
    ++number;
    // Row 4 gives x(-1) = 22802, x(0) = 1, x(1) = 1, x(2) = 21402 and then a level tail, which
    // passes the quiet test. The largest inner step probed, 6350 for row 1, is still under the
    // gate's 6400, so a refusal comes from the rows and not from the gate.
    const auto probe = [&](std::int32_t into, std::int32_t inside, std::int32_t out, bool lone) {
      probes.push_back({number, fromSteps(1 - into, {into, inside, out, 0, 0, 0, 0}), lone});
    };
    const std::int32_t into = row.fallBelow - 1;
    // An open row reuses its smallest step out for the second corner, since adding 65535 to x(1)
    // would leave the 16-bit range.
    const std::int32_t outTop = row.outMax == kOpen ? row.outMin : row.outMax;
    probe(into, row.insideMin, row.outMin, true);
    probe(into, row.insideMax, outTop, true);
    probe(row.fallBelow, row.insideMin, row.outMin, false);
    probe(into, row.insideMin, row.outMin - 1, false);
    // Only row 2 has an upper bound here: a step out of -301 matches and -300 does not.
    if (row.outMax != kOpen) probe(into, row.insideMin, row.outMax + 1, false);
    if (!row.anyInside) {
      probe(into, row.insideMin - 1, row.outMin, false);
      probe(into, row.insideMax + 1, row.outMin, false);
    }
  }
  return probes;
}

}  // namespace

TEST_F(MirrorsDefects, EveryRowHoldsExactlyUpToItsBounds) {
  // The one call expected of a match: two samples from kF in channel 0.
  const std::vector<RepairCall> lone = {{2, kF, 0}}, none;
  for (const RowProbe& probe : rowProbes()) {
    SCOPED_TRACE(testing::Message() << "row " << probe.row);
    EXPECT_EQ(repairsOf(probe.window), probe.lone ? lone : none);
  }
}

namespace {
// No case shows the bound on x(1), because no window can reach it. Rows 2, 3 and 5 fall inside the
// pair, which puts x(1) below x(0). Rows 1, 4 and 6 then rise by at least 17401, so x(1) can be at
// most 32767 - 17401 = 15366.
std::vector<DetectorCase> pairGateCases() {
  // Only row 4 admits a step d(0) this large.
  const std::vector<DetectorCase> cases = {
      {"d(0) = 6399", pair(12000, -24000, 6399, 24000), 48000, Outcome::Repaired},
      {"d(0) = -6399", pair(12000, -24000, -6399, 24000), 48000, Outcome::Repaired},
      {"d(0) = 6400", pair(12000, -24000, 6400, 24000), 48000, Outcome::Kept},
      {"d(0) = -6400", pair(12000, -24000, -6400, 24000), 48000, Outcome::Kept},
      {"x(0) = 16383", pair(32700, -16317, -125, 15242), 31559, Outcome::Repaired},
      {"x(0) = 16384", pair(32700, -16316, -125, 15241), 31557, Outcome::Kept},
  };
  return cases;
}
}  // namespace

TEST_F(MirrorsDefects, PairGate) {
  expectCases(pairGateCases(), {TrackMirrors});
}

namespace {
std::vector<DetectorCase> lonePairNeedsAQuietTailCases() {
  // Takes sample values, not steps. With x(2) = 750, x(3) = -7350 means d(2) = -8100.
  const auto tail = [](std::int32_t x3, std::int32_t x4, std::int32_t x5, std::int32_t x6) {
    return Window{1125, -15384, -15509, 750, x3, x4, x5, x6};
  };
  // The quiet test comes before the sum: four falls of 8099 add up to 32396, well over 16300, and
  // the pair is still repaired. The Kept cases fail the quiet test with a sum of at most 16300, so
  // they stop there, as 8100 + 125 + 125 + 7950 = 16300 does.
  const std::vector<DetectorCase> cases = {
      {"d(4) = 14599", tail(625, 500, 15099, 14974), 32768, Outcome::Repaired},
      {"d(4) = 14600, S = 14975", tail(625, 500, 15100, 14975), 32768, Outcome::Kept},
      {"d(2) = -8099", tail(-7349, -7474, -7599, -7724), 32768, Outcome::Repaired},
      {"every step falls by 8099", tail(-7349, -15448, -23547, -31646), 32768, Outcome::Repaired},
      {"d(2) = -8100, S = 16300", tail(-7350, -7475, -7600, -15550), 32768, Outcome::Kept},
      {"d(3) = -8100", tail(625, -7475, -7600, -7725), 32768, Outcome::Kept},
      {"d(4) = -8100", tail(625, 500, -7600, -7725), 32768, Outcome::Kept},
      {"d(5) = -8100", tail(625, 500, 375, -7725), 32768, Outcome::Kept},
      {"d(5) = 20000", tail(625, 500, 375, 20375), 32768, Outcome::Repaired},
      {"d(2), d(3) may rise freely", tail(20000, 30000, 30100, 30000), 32768, Outcome::Repaired},
  };
  return cases;
}
}  // namespace

TEST_F(MirrorsDefects, LonePairNeedsAQuietTail) {
  expectCases(lonePairNeedsAQuietTailCases(), {TrackMirrors});
}

namespace {
// The "moved up" cases shift all eight samples by the same amount, which leaves the steps and the
// score alone and tests only the absolute levels. In the window at its bounds the last step of
// -200 is needed: 2 + 0 + 16201 = 16203 is too little for a busy tail, and 200 more makes 16403.
std::vector<DetectorCase> busyTailRepairsARunOfFiveCases() {
  const std::vector<DetectorCase> cases = {
      {"row 2", kRunOfFive, 16559, Outcome::RunOfFive},
      {"moved up to x(0) = -17701",
       Window{-1017, -17701, -17926, -18251, -18401, -18501, -2217, -2317}, 16559,
       Outcome::RunOfFive},
      {"moved up to x(0) = -17700",
       Window{-1016, -17700, -17925, -18250, -18400, -18500, -2216, -2316}, 16559, Outcome::Kept},
      {"x(5) - x(4) = 16201", Window{-1100, -17784, -18009, -18334, -18484, -18584, -2383, -2483},
       16559, Outcome::RunOfFive},
      {"x(5) - x(4) = 16200", Window{-1100, -17784, -18009, -18334, -18484, -18584, -2384, -2484},
       16559, Outcome::Kept},
      {"S = 16300", Window{-1100, -17784, -18009, -18334, -18342, -18350, -2066, -2066}, 16559,
       Outcome::Kept},
      {"S = 16301", Window{-1100, -17784, -18009, -18334, -18342, -18350, -2066, -2067}, 16559,
       Outcome::RunOfFive},
      // Every bound met at once, then each one missed by a step. The bounds
      // on d(-1) and x(1) follow from rows 2 and 5 and x(0) < -17700, so no
      // window shows them.
      {"at its bounds", Window{-1400, -17701, -17902, -18203, -18201, -18201, -2000, -2200}, 16200,
       Outcome::RunOfFive},
      {"x(0) = -17700", Window{-1399, -17700, -17902, -18203, -18201, -18201, -2000, -2200}, 16198,
       Outcome::Kept},
      {"x(3) = -18200", Window{-1400, -17701, -17902, -18203, -18200, -18201, -2000, -2200}, 16200,
       Outcome::Kept},
      {"x(4) = -18200", Window{-1400, -17701, -17902, -18203, -18201, -18200, -1999, -2199}, 16200,
       Outcome::Kept},
      {"d(4) = 16200", Window{-1400, -17701, -17902, -18203, -18201, -18201, -2001, -2201}, 16200,
       Outcome::Kept},
      // Only row 5 lets x(2) climb to its bound.
      {"row 5, x(2) = -18201", Window{-11000, -28000, -30200, -18201, -18700, -18800, -2500, -2500},
       28999, Outcome::RunOfFive},
      {"row 5, x(2) = -18200", Window{-11000, -28000, -30200, -18200, -18700, -18800, -2500, -2500},
       29000, Outcome::Kept},
  };
  return cases;
}
}  // namespace

TEST_F(MirrorsDefects, BusyTailRepairsARunOfFive) {
  expectCases(busyTailRepairsARunOfFiveCases(), {TrackMirrors});
}

namespace {
// The second pair is held to fixed bounds, not to the row table, and missing one costs the first
// pair its repair as well. The high x(2) rules out a run of five, which needs it below -18200. Row
// 1 serves for the bound on x(1) because pairs that fall inside drop by at least 101: from x(0) =
// -18901 they reach -19002, already past -19000.
std::vector<DetectorCase> busyTailRepairsTwoPairsCases() {
  const std::vector<DetectorCase> cases = {
      {"falling line", Window{-2875, -19384, -19509, -3250, -19759, -19884, -3625, -3750}, 32768,
       Outcome::TwoPairs},
      {"x(-1) - x(0) = 16500", Window{-2884, -19384, -19509, -3250, -19759, -19884, -3625, -3750},
       32759, Outcome::Kept},
      {"x(-1) - x(0) = 16501", Window{-2883, -19384, -19509, -3250, -19759, -19884, -3625, -3750},
       32760, Outcome::TwoPairs},
      {"x(2) - x(3) = 16400", Window{-2875, -19384, -19509, -3250, -19650, -19884, -3625, -3750},
       32768, Outcome::Kept},
      {"x(2) - x(3) = 16401", Window{-2875, -19384, -19509, -3250, -19651, -19884, -3625, -3750},
       32768, Outcome::TwoPairs},
      // Every bound met within a step or so (through row 3), then each one
      // missed.
      {"at their bounds", Window{-2400, -18901, -19026, -3025, -19426, -19501, -3400, -3400}, 32502,
       Outcome::TwoPairs},
      {"x(5) - x(4) = 16100", Window{-2400, -18901, -19026, -3025, -19426, -19501, -3401, -3401},
       32502, Outcome::Kept},
      {"x(2) - x(1) = 16000", Window{-2400, -18901, -19026, -3026, -19427, -19501, -3400, -3400},
       32501, Outcome::Kept},
      {"x(0) = -18900", Window{-2399, -18900, -19026, -3025, -19426, -19501, -3400, -3400}, 32502,
       Outcome::Kept},
      {"x(3) = -19401", Window{-2400, -18901, -19026, -2999, -19401, -19501, -3400, -3400}, 32528,
       Outcome::TwoPairs},
      {"x(3) = -19400", Window{-2400, -18901, -19026, -2999, -19400, -19501, -3400, -3400}, 32528,
       Outcome::Kept},
      {"x(4) = -19500", Window{-2400, -18901, -19026, -3025, -19426, -19500, -3399, -3399}, 32502,
       Outcome::Kept},
      // Only a pair that rises inside (rows 1, 4, 6) reaches the bound on x(1).
      {"row 1, x(1) = -19001", Window{-8326, -25326, -19001, -1501, -19501, -19600, -3000, -3000},
       34500, Outcome::TwoPairs},
      {"row 1, x(1) = -19000", Window{-8325, -25325, -19000, -1500, -19500, -19599, -2999, -2999},
       34500, Outcome::Kept},
  };
  return cases;
}
}  // namespace

TEST_F(MirrorsDefects, BusyTailRepairsTwoPairs) {
  expectCases(busyTailRepairsTwoPairsCases(), {TrackMirrors});
}

TEST_F(MirrorsDefects, WorksOnTheCurrentChannelOnly) {
  expectCase({"right channel", kRunOfFive, 16559, Outcome::RunOfFive}, TrackMirrors, 1);

  // The same window in the left channel is not seen from the right one.
  makeTestImage(kFrames, TrackMirrors);
  setSamples(0, kF - 1, kRunOfFive);
  // Taken after the window is planted, so the comparison below shows only what the detector
  // changed.
  const std::vector<std::uint8_t> before = imageBytes();
  RepairRecorder recorder;
  recorder.state.currentChannel = 1;
  // The window would score 16559 if it were read from the left channel.
  EXPECT_EQ(detectMirrorsDefects(testSamples(), recorder.state, kF), 0u);
  EXPECT_TRUE(recorder.calls().empty());
  EXPECT_EQ(imageBytes(), before);
}

// Has external linkage, unlike the case lists it reads, so other code can reuse the windows.
// Scores and outcomes are left behind. A new case list must be named in the loop to be included.
DetectorWindows mirrorsDefectsWindows() {
  DetectorWindows out{4, -1, {TrackMirrors}, {kFallingPair, kRunOfFive}};
  for (const auto& cases :
       {pairMatchesOneOfSixRowsCases(), pairGateCases(), lonePairNeedsAQuietTailCases(),
        busyTailRepairsARunOfFiveCases(), busyTailRepairsTwoPairsCases()}) {
    for (const DetectorCase& c : cases) out.windows.push_back(c.window);
  }
  for (const RowProbe& probe : rowProbes()) out.windows.push_back(probe.window);
  return out;
}
