#include "detect/lanterns_defects.h"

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

enum class Repair { None, Lone, Both };

struct Case {
  const char* what;
  std::uint32_t score;
  Repair repair;
  Window window;
};

// Puts the window at frames f-1 .. f+6 of `channel` over a murmur in both
// channels, runs the detector there and checks the score, the repair calls
// and that no byte changed but the repaired samples.
void runCase(const Case& c, int channel = 0) {
  SCOPED_TRACE(c.what);
  makeTestImage(kFrames, TrackLanterns);
  fillMurmur(kFrames);
  setSamples(channel, kF - 1, c.window);

  std::vector<RepairCall> calls;
  if (c.repair != Repair::None) calls.push_back({2, kF, channel});
  if (c.repair == Repair::Both) calls.push_back({2, kF + 3, channel});
  std::vector<std::uint8_t> expected = imageBytes();
  for (const RepairCall& call : calls)
    expected = withRunRaised(std::move(expected), channel, call.startFrame, call.count);

  RepairRecorder recorder;
  currentChannel = channel;
  EXPECT_EQ(detectLanternsDefects(kF), c.score);
  EXPECT_EQ(recorder.calls(), calls);
  EXPECT_EQ(imageBytes(), expected);
}

// The calls the detector makes on a window in the left channel.
std::vector<RepairCall> repairsOf(const Window& window) {
  makeTestImage(kFrames, TrackLanterns);
  setSamples(0, kF - 1, window);
  RepairRecorder recorder;
  currentChannel = 0;
  detectLanternsDefects(kF);
  return recorder.calls();
}

// The samples of a signal rising by 10 a frame, x(0) and x(1) lowered.
const Window kRisingPair = {1040, -15334, -15324, 1070, 1080, 1090, 1100, 1110};

const Window kDoublePair = {0, -16384, -16384, 0, -16384, -12384, 4000, 4000};

}  // namespace

namespace {
std::vector<Case> firstPairMatchesOneOfNineRowsCases() {
  const std::vector<Case> cases = {
      {"row 2, rising line", 32768, Repair::Lone, kRisingPair},
      {"row 1, d(-1) = -17500 is not below", 29500, Repair::None, pair(8000, -17500, 0, 12000)},
      {"row 1, d(-1) = -17501", 29501, Repair::Lone, pair(8000, -17501, 0, 12000)},
      {"row 4, d(0) = 500", 25000, Repair::None, pair(6000, -13000, 500, 12000)},
      {"row 4, d(0) = 550", 25000, Repair::None, pair(6000, -13000, 550, 12000)},
      {"row 4, d(0) = 501", 25000, Repair::Lone, pair(6000, -13000, 501, 12000)},
      {"row 4, d(0) = 549", 25000, Repair::Lone, pair(6000, -13000, 549, 12000)},
      {"row 7, x(0) = 0", 25000, Repair::None, pair(12500, -12500, 1260, 12500)},
      {"row 7, x(0) = 1", 25000, Repair::Lone, pair(12501, -12500, 1260, 12500)},
  };
  return cases;
}
}  // namespace

TEST(LanternsDefects, FirstPairMatchesOneOfNineRows) {
  for (const Case& c : firstPairMatchesOneOfNineRowsCases()) runCase(c);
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
    const auto probe = [&](std::int32_t into, std::int32_t inside, std::int32_t out, bool lone) {
      probes.push_back({number, fromSteps(1 - into, {into, inside, out, 0, 0, 0, 0}), lone});
    };
    const std::int32_t into = row.fallBelow - 1, out = row.riseAbove + 1;
    probe(into, row.insideMin, out, true);
    probe(into, row.insideMax, out, true);
    probe(row.fallBelow, row.insideMin, out, false);
    probe(into, row.insideMin, row.riseAbove, false);
    if (!row.anyInside) {
      probe(into, row.insideMin - 1, out, false);
      probe(into, row.insideMax + 1, out, false);
    }
  }
  return probes;
}

}  // namespace

TEST(LanternsDefects, EveryRowHoldsExactlyUpToItsBounds) {
  const std::vector<RepairCall> lone = {{2, kF, 0}}, none;
  for (const RowProbe& probe : rowProbes()) {
    SCOPED_TRACE(testing::Message() << "row " << probe.row);
    EXPECT_EQ(repairsOf(probe.window), probe.lone ? lone : none);
  }
}

namespace {
std::vector<Case> firstPairGateCases() {
  const std::vector<Case> cases = {
      {"d(0) = 8499", 29000, Repair::Lone, pair(10000, -18000, 8499, 11000)},
      {"d(0) = -8499", 29000, Repair::Lone, pair(10000, -18000, -8499, 11000)},
      {"d(0) = 8500", 29000, Repair::None, pair(10000, -18000, 8500, 11000)},
      {"d(0) = -8500", 29000, Repair::None, pair(10000, -18000, -8500, 11000)},
      {"x(0) = 16383", 32134, Repair::Lone, pair(32200, -15817, -100, 16317)},
      {"x(0) = 16384", 32133, Repair::None, pair(32200, -15816, -101, 16317)},
      {"x(1) = 16383", 32034, Repair::Lone, pair(32100, -15817, 100, 16217)},
      {"x(1) = 16384", 32033, Repair::None, pair(32100, -15817, 101, 16216)},
  };
  return cases;
}
}  // namespace

TEST(LanternsDefects, FirstPairGate) {
  for (const Case& c : firstPairGateCases()) runCase(c);
}

namespace {
std::vector<Case> lonePairNeedsAQuietTailCases() {
  const auto tail = [](std::int32_t x3, std::int32_t x4, std::int32_t x5, std::int32_t x6) {
    return Window{1040, -15334, -15324, 1070, x3, x4, x5, x6};
  };
  const std::vector<Case> cases = {
      {"every step falls by 8099", 32768, Repair::Lone, tail(-7029, -15128, -23227, -31326)},
      {"d(2) = -8100", 32768, Repair::None, tail(-7030, -7020, -7010, -7000)},
      {"d(3) = -8100", 32768, Repair::None, tail(1080, -7020, -7010, -7000)},
      {"d(4) = -8100", 32768, Repair::None, tail(1080, 1090, -7010, -7000)},
      {"d(5) = -8100", 32768, Repair::None, tail(1080, 1090, 1100, -7000)},
      {"d(5) = -8099", 32768, Repair::Lone, tail(1080, 1090, 1100, -6999)},
      {"d(5) = 14599", 32768, Repair::Lone, tail(1080, 1090, 1100, 15699)},
      {"d(5) = 14600", 32768, Repair::None, tail(1080, 1090, 1100, 15700)},
      {"d(2) .. d(4) may rise freely", 32768, Repair::Lone, tail(20000, 30000, 32000, 32010)},
      {"d(4) = 20000", 32768, Repair::Lone, tail(1080, 1090, 21090, 21100)},
      {"second pair on the rising line, S = 32788", 32768, Repair::None,
       tail(-15304, -15294, 1100, 1110)},
  };
  return cases;
}
}  // namespace

TEST(LanternsDefects, LonePairNeedsAQuietTail) {
  for (const Case& c : lonePairNeedsAQuietTailCases()) runCase(c);
}

namespace {
std::vector<Case> busyTailRepairsTwoPairsOrNothingCases() {
  const auto tail = [](std::int32_t x3, std::int32_t x4, std::int32_t x5, std::int32_t x6) {
    return Window{0, -16384, -16384, 0, x3, x4, x5, x6};
  };
  const std::vector<Case> cases = {
      {"two pairs, row b", 32768, Repair::Both, kDoublePair},
      {"S = 36500", 32768, Repair::None, tail(-16384, -14384, 2000, 268)},
      {"S = 36501", 32768, Repair::Both, tail(-16384, -14384, 2000, 267)},
      {"row a corner", 32768, Repair::Both, tail(-17501, -13501, -3200, 2000)},
      {"row a, d(2) = -17500", 32768, Repair::None, tail(-17500, -13500, -3199, 2001)},
      {"row a, d(4) = 10300", 32768, Repair::None, tail(-17501, -13501, -3201, 1999)},
      {"row b, d(2) = -15800", 32768, Repair::None, tail(-15800, -11800, 4584, 2584)},
      {"row b, d(2) = -15801", 32768, Repair::Both, tail(-15801, -11801, 4583, 2583)},
      {"row b, d(4) = 16201", 32768, Repair::Both, tail(-15801, -11801, 4400, 2400)},
      {"row b, d(4) = 16200", 32768, Repair::None, tail(-15801, -11801, 4399, 2399)},
      {"row c corner", 32768, Repair::Both, tail(-11501, -11501, 9800, 13800)},
      {"row c, d(2) = -11500", 32768, Repair::None, tail(-11500, -11500, 9801, 13801)},
      {"row c, d(4) = 21300", 32768, Repair::None, tail(-11501, -11501, 9799, 13799)},
      {"d(3) = 8499", 32768, Repair::Both, tail(-16384, -7885, 8499, 8499)},
      {"d(3) = 8500", 32768, Repair::None, tail(-16384, -7884, 8500, 8500)},
      {"d(3) = -8499", 32768, Repair::Both, tail(-16384, -24883, -8499, -8499)},
      {"d(3) = -8500", 32768, Repair::None, tail(-16384, -24884, -8500, -8500)},
      {"x(3) = 16383", 48500, Repair::Both, Window{16000, 0, 0, 32500, 16383, 16000, 32300, 28000}},
      {"x(3) = 16384", 48500, Repair::None, Window{16000, 0, 0, 32500, 16384, 16000, 32300, 28000}},
      {"x(4) = 16383", 48000, Repair::Both, Window{16000, 0, 0, 32000, 14000, 16383, 26700, 20700}},
      {"x(4) = 16384", 48000, Repair::None, Window{16000, 0, 0, 32000, 14000, 16384, 26700, 20700}},
  };
  return cases;
}
}  // namespace

TEST(LanternsDefects, BusyTailRepairsTwoPairsOrNothing) {
  for (const Case& c : busyTailRepairsTwoPairsOrNothingCases()) runCase(c);
}

TEST(LanternsDefects, WorksOnTheCurrentChannelOnly) {
  runCase({"right channel", 32768, Repair::Both, kDoublePair}, 1);

  // The same window in the left channel is not seen from the right one.
  makeTestImage(kFrames, TrackLanterns);
  setSamples(0, kF - 1, kDoublePair);
  const std::vector<std::uint8_t> before = imageBytes();
  RepairRecorder recorder;
  currentChannel = 1;
  EXPECT_EQ(detectLanternsDefects(kF), 0u);
  EXPECT_TRUE(recorder.calls().empty());
  EXPECT_EQ(imageBytes(), before);
}

DetectorWindows lanternsDefectsWindows() {
  DetectorWindows out{4, -1, {TrackLanterns}, {kRisingPair, kDoublePair}};
  for (const auto& cases :
       {firstPairMatchesOneOfNineRowsCases(), firstPairGateCases(), lonePairNeedsAQuietTailCases(),
        busyTailRepairsTwoPairsOrNothingCases()}) {
    for (const Case& c : cases) out.windows.push_back(c.window);
  }
  for (const RowProbe& probe : rowProbes()) out.windows.push_back(probe.window);
  return out;
}
