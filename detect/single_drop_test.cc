#include "detect/single_drop.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "repair/repair.h"
#include "tests/test_image.h"
#include "tests/windows.h"

namespace {

constexpr std::uint32_t kFrame = 10;

struct Case {
  const char* what;
  std::array<std::int32_t, 7> window;  // x(-3) .. x(3)
  std::uint32_t score;
  bool repairedElsewhere;  // on every track but Keep Watch Of Mirrors
  bool repairedMirrors;
};

// Windows at each gate and rule bound, worked out by hand: S is the summed
// |second difference| of the window, R the same with x(0) raised by 16384.
const Case kCases[] = {
    {"flat", {5, 5, 5, 5, 5, 5, 5}, 0, false, false},
    {"drop on level 0", {0, 0, 0, -16384, 0, 0, 0}, 65536, true, true},
    {"drop on level -16384",
     {-16384, -16384, -16384, -32768, -16384, -16384, -16384},
     65536,
     true,
     true},
    {"drop on level 32767 repairs to 32767",
     {32767, 32767, 32767, 16383, 32767, 32767, 32767},
     65536,
     true,
     true},
    {"no room at 16384", {32767, 32767, 32767, 16384, 32767, 32767, 32767}, 65532, false, false},
    {"wrapped drop on level -20000",
     {-20000, -20000, -20000, 29152, -20000, -20000, -20000},
     196608,
     false,
     false},
    {"entry fall 4001", {0, 0, 0, -4001, 20000, 20000, 20000}, 56004, true, true},
    {"entry fall 4000", {0, 0, 0, -4000, 20000, 20000, 20000}, 56000, false, false},
    {"entry fall 3001 below -32000",
     {-29000, -29000, -29000, -32001, -9000, -9000, -9000},
     52004,
     false,
     true},
    {"entry fall 3001 at -32000",
     {-28999, -28999, -28999, -32000, -8999, -8999, -8999},
     52004,
     false,
     false},
    {"entry fall 3000 below -32000",
     {-29001, -29001, -29001, -32001, -9000, -9000, -9000},
     52002,
     false,
     false},
    // S 51000, R 25768: only the exit edge decides.
    {"exit rise 6000, S 51000", {-4000, 0, 0, -17000, -11000, -11000, -10000}, 51000, false, true},
    {"exit rise 6001", {-4000, 0, 0, -17000, -10999, -10999, -10999}, 50002, true, true},
    {"exit rise 6000", {-4000, 0, 0, -17000, -11000, -11000, -11000}, 50000, false, false},
    {"exit rise 5001", {0, 0, 0, -23000, -17999, -17999, -17999}, 56002, false, true},
    {"exit rise 5000", {0, 0, 0, -23000, -18000, -18000, -18000}, 56000, false, false},
    {"activity 50001", {0, 0, 0, -5000, 15000, 15000, 15001}, 50001, true, true},
    {"activity 50000", {0, 0, 0, -5000, 15000, 15000, 15000}, 50000, false, false},
    {"2R = S + 3999", {-4000, 0, 0, -5000, 15000, 15000, 19463}, 58463, true, true},
    {"2R = S + 4000", {-4000, 0, 0, -5000, 15000, 15000, 19464}, 58464, false, false},
    {"S > 113000, R 69536", {-20386, 0, 0, -16384, 16383, 16383, 32767}, 135072, true, true},
    {"S > 113000, R 70000", {-20850, 0, 0, -16384, 16383, 16383, 32767}, 135536, false, false},
    // Rule 2 at its bound on S: R 68996 and 2R far above S + 4000.
    {"S 113000, R 68996", {-32768, 0, 0, -16384, -5383, -5383, 20079}, 113000, false, false},
    {"S 113001, R 68997", {-32768, 0, 0, -16384, -5383, -5383, 20080}, 113001, true, true},
    {"S > 113000, R 69999", {-20849, 0, 0, -16384, 16383, 16383, 32767}, 135535, true, true},
    // Mirrors' rules at their bounds on S: a fall of 8000 and a rise of u
    // give S = |x(-3)| + 16000 + 2u and R = |x(-3)| + 65536 - 16000 - 2u.
    {"S 68400, R 57256", {-30060, 0, 0, -8000, 3170, 3170, 3170}, 68400, false, false},
    {"S 68401, R 57257", {-30061, 0, 0, -8000, 3170, 3170, 3170}, 68401, false, true},
    {"S 73400, R 44656", {-26260, 0, 0, -8000, 7570, 7570, 7570}, 73400, false, false},
    {"S 73401, R 44657", {-26261, 0, 0, -8000, 7570, 7570, 7570}, 73401, false, true},
    {"R 57200", {-30000, 0, 0, -8000, 8384, 8384, 18816}, 89200, false, false},
    {"R 57201", {-30000, 0, 0, -8000, 8384, 8384, 18817}, 89201, false, true},
    {"R 57299", {-30000, 0, 0, -8000, 8384, 8384, 18915}, 89299, false, true},
    {"R 57300", {-30000, 0, 0, -8000, 8384, 8384, 18916}, 89300, false, false},
    {"R 44600", {-20000, 0, 0, -8000, 8384, 8384, 16216}, 76600, false, false},
    {"R 44601", {-20000, 0, 0, -8000, 8384, 8384, 16217}, 76601, false, true},
    {"R 44699", {-20000, 0, 0, -8000, 8384, 8384, 16315}, 76699, false, true},
    {"R 44700", {-20000, 0, 0, -8000, 8384, 8384, 16316}, 76700, false, false},
    {"exit step -14461", {0, 0, 0, -16384, 0, 0, -14461}, 79997, true, true},
    {"exit step -14460 vetoed", {0, 0, 0, -16384, 0, 0, -14460}, 79996, true, false},
    {"exit step -14450 vetoed", {0, 0, 0, -16384, 0, 0, -14450}, 79986, true, false},
    {"exit step -14449", {0, 0, 0, -16384, 0, 0, -14449}, 79985, true, true},
    {"fall 25401 escapes the veto", {0, 0, 0, -25401, -9017, -9017, -23467}, 98020, true, true},
    {"fall 25400 vetoed", {0, 0, 0, -25400, -9016, -9016, -23466}, 98018, true, false},
    {"rise 12601 into f-1 escapes the veto",
     {0, 0, 12601, -3783, 12601, 12601, -1854},
     105193,
     true,
     true},
    {"rise 12600 into f-1 vetoed", {0, 0, 12600, -3784, 12600, 12600, -1855}, 105191, true, false},
};

}  // namespace

TEST(SingleDrop, WindowsAtEveryBound) {
  for (const Case& c : kCases) {
    for (TrackId track : {TrackLanterns, TrackMirrors}) {
      for (int channel : {0, 1}) {
        SCOPED_TRACE(testing::Message() << c.what << (track == TrackMirrors ? ", Mirrors" : "")
                                        << ", channel " << channel);
        makeTestImage(24, track);
        for (std::uint32_t f = 0; f < 24; ++f) setSamples(1 - channel, f, {1234});
        std::vector<std::int32_t> window(c.window.begin(), c.window.end());
        setSamples(channel, kFrame - 3, window);
        std::vector<std::uint8_t> expected = imageBytes();
        const bool repaired = track == TrackMirrors ? c.repairedMirrors : c.repairedElsewhere;
        if (repaired) expected = withRunRaised(std::move(expected), channel, kFrame, 1);

        RepairRecorder recorder;
        currentChannel = channel;
        EXPECT_EQ(detectSingleDrop(kFrame), c.score);
        const std::vector<RepairCall> want =
            repaired ? std::vector<RepairCall>{{1, kFrame, channel}} : std::vector<RepairCall>{};
        EXPECT_EQ(recorder.calls(), want);
        EXPECT_EQ(imageBytes(), expected);
      }
    }
  }
}

TEST(SingleDrop, AdjacentPairIsLeftToTheNextPass) {
  makeTestImage(24);
  setSamples(0, kFrame - 3, {0, 0, 0, -16384, -16384, 0, 0, 0});
  RepairRecorder recorder;
  for (std::uint32_t f = 3; f + 3 < 24; ++f) detectSingleDrop(f);
  EXPECT_TRUE(recorder.calls().empty());
}

DetectorWindows singleDropWindows() {
  DetectorWindows out{0, -3, {TrackLanterns, TrackMirrors}, {}};
  for (const Case& c : kCases) out.windows.emplace_back(c.window.begin(), c.window.end());
  return out;
}
