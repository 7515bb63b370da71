#include "detect/mirrors_defects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "repair/repair.h"
#include "tests/test_image.h"
#include "tests/windows.h"

namespace {

constexpr std::uint32_t kFrames = 40;
constexpr std::uint32_t kF = 10;  // the frame under test

// Every window here is x(-1) .. x(6), frames f-1 .. f+6.

enum class Repair { None, Lone, Five, TwoPairs };

struct Case {
  const char* what;
  std::uint32_t score;
  Repair repair;
  Window window;
};

std::vector<RepairCall> expectedCalls(Repair repair, int channel) {
  switch (repair) {
    case Repair::None:
      return {};
    case Repair::Lone:
      return {{2, kF, channel}};
    case Repair::Five:
      return {{5, kF, channel}};
    case Repair::TwoPairs:
      return {{2, kF, channel}, {2, kF + 3, channel}};
  }
  return {};
}

// Puts the window at frames f-1 .. f+6 of `channel` over a murmur in both
// channels, runs the detector there and checks the score, the repair calls
// and that no byte changed but the repaired samples.
void runCase(const Case& c, int channel = 0) {
  SCOPED_TRACE(c.what);
  makeTestImage(kFrames, TrackMirrors);
  fillMurmur(kFrames);
  setSamples(channel, kF - 1, c.window);

  const std::vector<RepairCall> calls = expectedCalls(c.repair, channel);
  std::vector<std::uint8_t> expected = imageBytes();
  for (const RepairCall& call : calls) {
    expected = withRunRaised(std::move(expected), channel, call.startFrame, call.count);
  }

  RepairRecorder recorder;
  currentChannel = channel;
  EXPECT_EQ(detectMirrorsDefects(kF), c.score);
  EXPECT_EQ(recorder.calls(), calls);
  EXPECT_EQ(imageBytes(), expected);
}

// The calls the detector makes on a window in the left channel.
std::vector<RepairCall> repairsOf(const Window& window) {
  makeTestImage(kFrames, TrackMirrors);
  setSamples(0, kF - 1, window);
  RepairRecorder recorder;
  currentChannel = 0;
  detectMirrorsDefects(kF);
  return recorder.calls();
}

// A waveform falling by 125 a frame with x(0) and x(1) lowered.
const Window kFallingPair = {1125, -15384, -15509, 750, 625, 500, 375, 250};

// x(0) .. x(4) lowered between x(-1) and x(5).
const Window kRunOfFive = {-1100, -17784, -18009, -18334, -18484, -18584, -2300, -2400};

}  // namespace

namespace {
std::vector<Case> pairMatchesOneOfSixRowsCases() {
  const std::vector<Case> cases = {
      {"flat level: d(0) = 0 fits no row", 32768, Repair::None,
       Window{0, -16384, -16384, 0, 0, 0, 0, 0}},
      {"row 3, falling line", 32768, Repair::Lone, kFallingPair},
      {"row 3, d(-1) = -16300", 32559, Repair::None,
       Window{916, -15384, -15509, 750, 625, 500, 375, 250}},
      {"row 3, d(-1) = -16301", 32560, Repair::Lone,
       Window{917, -15384, -15509, 750, 625, 500, 375, 250}},
      {"row 3, d(0) = -150", 32793, Repair::None,
       Window{1125, -15384, -15534, 750, 625, 500, 375, 250}},
      {"row 3, d(0) = -100", 32743, Repair::None,
       Window{1125, -15384, -15484, 750, 625, 500, 375, 250}},
      {"row 3, d(0) = -149", 32792, Repair::Lone,
       Window{1125, -15384, -15533, 750, 625, 500, 375, 250}},
      {"row 3, d(0) = -101", 32744, Repair::Lone,
       Window{1125, -15384, -15485, 750, 625, 500, 375, 250}},
      // A longer run of low samples falling on into x(2) and beyond.
      {"row 2, fall of 349", 16583, Repair::Lone,
       fromSteps(0, {-16684, -225, -349, -100, -100, -100, -100})},
      {"row 2, fall of 301", 16535, Repair::Lone,
       fromSteps(0, {-16684, -225, -301, -100, -100, -100, -100})},
      {"row 2, fall of 350", 16584, Repair::None,
       fromSteps(0, {-16684, -225, -350, -100, -100, -100, -100})},
      {"row 2, fall of 300", 16534, Repair::None,
       fromSteps(0, {-16684, -225, -300, -100, -100, -100, -100})},
      {"row 4", 48000, Repair::Lone,
       Window{12000, -12000, -12000, 12000, 12000, 12000, 12000, 12000}},
      // d(1) = 65535, the step from -32768 to 32767: score 66303 + 22232.
      {"row 4, leaving by the full-scale step", 88535, Repair::Lone,
       Window{-9000, -32000, -32768, 32767, 32767, 32767, 32767, 32767}},
  };
  return cases;
}
}  // namespace

TEST(MirrorsDefects, PairMatchesOneOfSixRows) {
  for (const Case& c : pairMatchesOneOfSixRowsCases()) runCase(c);
}

namespace {

struct RowProbe {
  int row;
  Window window;
  bool lone;  // repaired as a lone pair, else not at all
};

// Each row probed at its corners (every bound just met) and one step past each
// bound. The probes start at x(0) = 1 and end flat.
std::vector<RowProbe> rowProbes() {
  constexpr std::int32_t kOpen = 65535;  // no upper bound on the step out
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
    const auto probe = [&](std::int32_t into, std::int32_t inside, std::int32_t out, bool lone) {
      probes.push_back({number, fromSteps(1 - into, {into, inside, out, 0, 0, 0, 0}), lone});
    };
    const std::int32_t into = row.fallBelow - 1;
    const std::int32_t outTop = row.outMax == kOpen ? row.outMin : row.outMax;
    probe(into, row.insideMin, row.outMin, true);
    probe(into, row.insideMax, outTop, true);
    probe(row.fallBelow, row.insideMin, row.outMin, false);
    probe(into, row.insideMin, row.outMin - 1, false);
    if (row.outMax != kOpen) probe(into, row.insideMin, row.outMax + 1, false);
    if (!row.anyInside) {
      probe(into, row.insideMin - 1, row.outMin, false);
      probe(into, row.insideMax + 1, row.outMin, false);
    }
  }
  return probes;
}

}  // namespace

TEST(MirrorsDefects, EveryRowHoldsExactlyUpToItsBounds) {
  const std::vector<RepairCall> lone = {{2, kF, 0}}, none;
  for (const RowProbe& probe : rowProbes()) {
    SCOPED_TRACE(testing::Message() << "row " << probe.row);
    EXPECT_EQ(repairsOf(probe.window), probe.lone ? lone : none);
  }
}

namespace {
std::vector<Case> pairGateCases() {
  // Only row 4 admits a step d(0) this large.
  const std::vector<Case> cases = {
      {"d(0) = 6399", 48000, Repair::Lone, pair(12000, -24000, 6399, 24000)},
      {"d(0) = -6399", 48000, Repair::Lone, pair(12000, -24000, -6399, 24000)},
      {"d(0) = 6400", 48000, Repair::None, pair(12000, -24000, 6400, 24000)},
      {"d(0) = -6400", 48000, Repair::None, pair(12000, -24000, -6400, 24000)},
      {"x(0) = 16383", 31559, Repair::Lone, pair(32700, -16317, -125, 15242)},
      {"x(0) = 16384", 31557, Repair::None, pair(32700, -16316, -125, 15241)},
  };
  return cases;
}
}  // namespace

TEST(MirrorsDefects, PairGate) {
  for (const Case& c : pairGateCases()) runCase(c);
}

namespace {
std::vector<Case> lonePairNeedsAQuietTailCases() {
  const auto tail = [](std::int32_t x3, std::int32_t x4, std::int32_t x5, std::int32_t x6) {
    return Window{1125, -15384, -15509, 750, x3, x4, x5, x6};
  };
  const std::vector<Case> cases = {
      {"d(4) = 14599", 32768, Repair::Lone, tail(625, 500, 15099, 14974)},
      {"d(4) = 14600, S = 14975", 32768, Repair::None, tail(625, 500, 15100, 14975)},
      {"d(2) = -8099", 32768, Repair::Lone, tail(-7349, -7474, -7599, -7724)},
      {"every step falls by 8099", 32768, Repair::Lone, tail(-7349, -15448, -23547, -31646)},
      {"d(2) = -8100, S = 16300", 32768, Repair::None, tail(-7350, -7475, -7600, -15550)},
      {"d(3) = -8100", 32768, Repair::None, tail(625, -7475, -7600, -7725)},
      {"d(4) = -8100", 32768, Repair::None, tail(625, 500, -7600, -7725)},
      {"d(5) = -8100", 32768, Repair::None, tail(625, 500, 375, -7725)},
      {"d(5) = 20000", 32768, Repair::Lone, tail(625, 500, 375, 20375)},
      {"d(2), d(3) may rise freely", 32768, Repair::Lone, tail(20000, 30000, 30100, 30000)},
  };
  return cases;
}
}  // namespace

TEST(MirrorsDefects, LonePairNeedsAQuietTail) {
  for (const Case& c : lonePairNeedsAQuietTailCases()) runCase(c);
}

namespace {
std::vector<Case> busyTailRepairsARunOfFiveCases() {
  const std::vector<Case> cases = {
      {"row 2", 16559, Repair::Five, kRunOfFive},
      {"moved up to x(0) = -17701", 16559, Repair::Five,
       Window{-1017, -17701, -17926, -18251, -18401, -18501, -2217, -2317}},
      {"moved up to x(0) = -17700", 16559, Repair::None,
       Window{-1016, -17700, -17925, -18250, -18400, -18500, -2216, -2316}},
      {"x(5) - x(4) = 16201", 16559, Repair::Five,
       Window{-1100, -17784, -18009, -18334, -18484, -18584, -2383, -2483}},
      {"x(5) - x(4) = 16200", 16559, Repair::None,
       Window{-1100, -17784, -18009, -18334, -18484, -18584, -2384, -2484}},
      {"S = 16300", 16559, Repair::None,
       Window{-1100, -17784, -18009, -18334, -18342, -18350, -2066, -2066}},
      {"S = 16301", 16559, Repair::Five,
       Window{-1100, -17784, -18009, -18334, -18342, -18350, -2066, -2067}},
      // Every bound met at once, then each one missed by a step. The bounds
      // on d(-1) and x(1) follow from rows 2 and 5 and x(0) < -17700, so no
      // window shows them.
      {"at its bounds", 16200, Repair::Five,
       Window{-1400, -17701, -17902, -18203, -18201, -18201, -2000, -2200}},
      {"x(0) = -17700", 16198, Repair::None,
       Window{-1399, -17700, -17902, -18203, -18201, -18201, -2000, -2200}},
      {"x(3) = -18200", 16200, Repair::None,
       Window{-1400, -17701, -17902, -18203, -18200, -18201, -2000, -2200}},
      {"x(4) = -18200", 16200, Repair::None,
       Window{-1400, -17701, -17902, -18203, -18201, -18200, -1999, -2199}},
      {"d(4) = 16200", 16200, Repair::None,
       Window{-1400, -17701, -17902, -18203, -18201, -18201, -2001, -2201}},
      // Only row 5 lets x(2) climb to its bound.
      {"row 5, x(2) = -18201", 28999, Repair::Five,
       Window{-11000, -28000, -30200, -18201, -18700, -18800, -2500, -2500}},
      {"row 5, x(2) = -18200", 29000, Repair::None,
       Window{-11000, -28000, -30200, -18200, -18700, -18800, -2500, -2500}},
  };
  return cases;
}
}  // namespace

TEST(MirrorsDefects, BusyTailRepairsARunOfFive) {
  for (const Case& c : busyTailRepairsARunOfFiveCases()) runCase(c);
}

namespace {
std::vector<Case> busyTailRepairsTwoPairsCases() {
  const std::vector<Case> cases = {
      {"falling line", 32768, Repair::TwoPairs,
       Window{-2875, -19384, -19509, -3250, -19759, -19884, -3625, -3750}},
      {"x(-1) - x(0) = 16500", 32759, Repair::None,
       Window{-2884, -19384, -19509, -3250, -19759, -19884, -3625, -3750}},
      {"x(-1) - x(0) = 16501", 32760, Repair::TwoPairs,
       Window{-2883, -19384, -19509, -3250, -19759, -19884, -3625, -3750}},
      {"x(2) - x(3) = 16400", 32768, Repair::None,
       Window{-2875, -19384, -19509, -3250, -19650, -19884, -3625, -3750}},
      {"x(2) - x(3) = 16401", 32768, Repair::TwoPairs,
       Window{-2875, -19384, -19509, -3250, -19651, -19884, -3625, -3750}},
      // Every bound met within a step or so (through row 3), then each one
      // missed.
      {"at their bounds", 32502, Repair::TwoPairs,
       Window{-2400, -18901, -19026, -3025, -19426, -19501, -3400, -3400}},
      {"x(5) - x(4) = 16100", 32502, Repair::None,
       Window{-2400, -18901, -19026, -3025, -19426, -19501, -3401, -3401}},
      {"x(2) - x(1) = 16000", 32501, Repair::None,
       Window{-2400, -18901, -19026, -3026, -19427, -19501, -3400, -3400}},
      {"x(0) = -18900", 32502, Repair::None,
       Window{-2399, -18900, -19026, -3025, -19426, -19501, -3400, -3400}},
      {"x(3) = -19401", 32528, Repair::TwoPairs,
       Window{-2400, -18901, -19026, -2999, -19401, -19501, -3400, -3400}},
      {"x(3) = -19400", 32528, Repair::None,
       Window{-2400, -18901, -19026, -2999, -19400, -19501, -3400, -3400}},
      {"x(4) = -19500", 32502, Repair::None,
       Window{-2400, -18901, -19026, -3025, -19426, -19500, -3399, -3399}},
      // Only a pair that rises inside (rows 1, 4, 6) reaches the bound on x(1).
      {"row 1, x(1) = -19001", 34500, Repair::TwoPairs,
       Window{-8326, -25326, -19001, -1501, -19501, -19600, -3000, -3000}},
      {"row 1, x(1) = -19000", 34500, Repair::None,
       Window{-8325, -25325, -19000, -1500, -19500, -19599, -2999, -2999}},
  };
  return cases;
}
}  // namespace

TEST(MirrorsDefects, BusyTailRepairsTwoPairs) {
  for (const Case& c : busyTailRepairsTwoPairsCases()) runCase(c);
}

TEST(MirrorsDefects, WorksOnTheCurrentChannelOnly) {
  runCase({"right channel", 16559, Repair::Five, kRunOfFive}, 1);

  // The same window in the left channel is not seen from the right one.
  makeTestImage(kFrames, TrackMirrors);
  setSamples(0, kF - 1, kRunOfFive);
  const std::vector<std::uint8_t> before = imageBytes();
  RepairRecorder recorder;
  currentChannel = 1;
  EXPECT_EQ(detectMirrorsDefects(kF), 0u);
  EXPECT_TRUE(recorder.calls().empty());
  EXPECT_EQ(imageBytes(), before);
}

DetectorWindows mirrorsDefectsWindows() {
  DetectorWindows out{4, -1, {TrackMirrors}, {kFallingPair, kRunOfFive}};
  for (const auto& cases :
       {pairMatchesOneOfSixRowsCases(), pairGateCases(), lonePairNeedsAQuietTailCases(),
        busyTailRepairsARunOfFiveCases(), busyTailRepairsTwoPairsCases()}) {
    for (const Case& c : cases) out.windows.push_back(c.window);
  }
  for (const RowProbe& probe : rowProbes()) out.windows.push_back(probe.window);
  return out;
}
