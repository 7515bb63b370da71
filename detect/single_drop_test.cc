/*
 * Checks detectSingleDrop against a table of seven-sample windows, each with the score it must
 * return and whether x(0) gets repaired on both tracks, on one of them, or on neither. Most rows
 * come in neighbours one unit apart on either side of a bound, so a changed constant or a strict
 * comparison made loose turns a row wrong. A separate test sweeps the detector over two adjacent
 * low samples, which it must leave alone. The table's windows are also handed out, without their
 * expected results, through singleDropWindows.
 */
#include "detect/single_drop.h"

#include <gtest/gtest.h>

#include <vector>

#include "repair/repair.h"
#include "tests/test_image.h"
#include "tests/windows.h"

namespace {

// First of the two low samples in the pair test. The eight samples written there start three
// frames earlier, so they fill frames 7 to 14.
constexpr std::uint32_t kFrame = 10;

// Windows x(-3) .. x(3); Keep Watch Of Mirrors has rules of its own.
class SingleDrop : public DetectorTest {
 protected:
  // A run of 1 matches the length the detector passes to repairRun, and -3 is the offset of a
  // row's first value, which makes the fourth value x(0).
  SingleDrop() : DetectorTest(detectSingleDrop, 1, -3) {}
};

// Windows at each gate and rule bound, worked out by hand: S is the summed
// |second difference| of the window, R the same with x(0) raised by 16384.
const std::vector<DetectorCase> kCases = {
    {"flat", {5, 5, 5, 5, 5, 5, 5}, 0, Outcome::Kept},
    {"drop on level 0", {0, 0, 0, -16384, 0, 0, 0}, 65536, Outcome::Repaired},
    {"drop on level -16384",
     {-16384, -16384, -16384, -32768, -16384, -16384, -16384},
     65536,
     Outcome::Repaired},
    {"drop on level 32767 repairs to 32767",
     {32767, 32767, 32767, 16383, 32767, 32767, 32767},
     65536,
     Outcome::Repaired},
    {"no room at 16384", {32767, 32767, 32767, 16384, 32767, 32767, 32767}, 65532, Outcome::Kept},
    {"wrapped drop on level -20000",
     {-20000, -20000, -20000, 29152, -20000, -20000, -20000},
     196608,
     Outcome::Kept},
    {"entry fall 4001", {0, 0, 0, -4001, 20000, 20000, 20000}, 56004, Outcome::Repaired},
    {"entry fall 4000", {0, 0, 0, -4000, 20000, 20000, 20000}, 56000, Outcome::Kept},
    {"entry fall 3001 below -32000",
     {-29000, -29000, -29000, -32001, -9000, -9000, -9000},
     52004,
     Outcome::RepairedOnMirrors},
    {"entry fall 3001 at -32000",
     {-28999, -28999, -28999, -32000, -8999, -8999, -8999},
     52004,
     Outcome::Kept},
    {"entry fall 3000 below -32000",
     {-29001, -29001, -29001, -32001, -9000, -9000, -9000},
     52002,
     Outcome::Kept},
    // S 51000, R 25768: only the exit edge decides.
    {"exit rise 6000, S 51000",
     {-4000, 0, 0, -17000, -11000, -11000, -10000},
     51000,
     Outcome::RepairedOnMirrors},
    {"exit rise 6001", {-4000, 0, 0, -17000, -10999, -10999, -10999}, 50002, Outcome::Repaired},
    {"exit rise 6000", {-4000, 0, 0, -17000, -11000, -11000, -11000}, 50000, Outcome::Kept},
    {"exit rise 5001",
     {0, 0, 0, -23000, -17999, -17999, -17999},
     56002,
     Outcome::RepairedOnMirrors},
    {"exit rise 5000", {0, 0, 0, -23000, -18000, -18000, -18000}, 56000, Outcome::Kept},
    {"activity 50001", {0, 0, 0, -5000, 15000, 15000, 15001}, 50001, Outcome::Repaired},
    {"activity 50000", {0, 0, 0, -5000, 15000, 15000, 15000}, 50000, Outcome::Kept},
    {"2R = S + 3999", {-4000, 0, 0, -5000, 15000, 15000, 19463}, 58463, Outcome::Repaired},
    {"2R = S + 4000", {-4000, 0, 0, -5000, 15000, 15000, 19464}, 58464, Outcome::Kept},
    {"S > 113000, R 69536", {-20386, 0, 0, -16384, 16383, 16383, 32767}, 135072, Outcome::Repaired},
    {"S > 113000, R 70000", {-20850, 0, 0, -16384, 16383, 16383, 32767}, 135536, Outcome::Kept},
    // Rule 2 at its bound on S: R 68996 and 2R far above S + 4000.
    {"S 113000, R 68996", {-32768, 0, 0, -16384, -5383, -5383, 20079}, 113000, Outcome::Kept},
    {"S 113001, R 68997", {-32768, 0, 0, -16384, -5383, -5383, 20080}, 113001, Outcome::Repaired},
    {"S > 113000, R 69999", {-20849, 0, 0, -16384, 16383, 16383, 32767}, 135535, Outcome::Repaired},
    // Mirrors' rules at their bounds on S: a fall of 8000 and a rise of u
    // give S = |x(-3)| + 16000 + 2u and R = |x(-3)| + 65536 - 16000 - 2u.
    {"S 68400, R 57256", {-30060, 0, 0, -8000, 3170, 3170, 3170}, 68400, Outcome::Kept},
    {"S 68401, R 57257",
     {-30061, 0, 0, -8000, 3170, 3170, 3170},
     68401,
     Outcome::RepairedOnMirrors},
    {"S 73400, R 44656", {-26260, 0, 0, -8000, 7570, 7570, 7570}, 73400, Outcome::Kept},
    {"S 73401, R 44657",
     {-26261, 0, 0, -8000, 7570, 7570, 7570},
     73401,
     Outcome::RepairedOnMirrors},
    {"R 57200", {-30000, 0, 0, -8000, 8384, 8384, 18816}, 89200, Outcome::Kept},
    {"R 57201", {-30000, 0, 0, -8000, 8384, 8384, 18817}, 89201, Outcome::RepairedOnMirrors},
    {"R 57299", {-30000, 0, 0, -8000, 8384, 8384, 18915}, 89299, Outcome::RepairedOnMirrors},
    {"R 57300", {-30000, 0, 0, -8000, 8384, 8384, 18916}, 89300, Outcome::Kept},
    {"R 44600", {-20000, 0, 0, -8000, 8384, 8384, 16216}, 76600, Outcome::Kept},
    {"R 44601", {-20000, 0, 0, -8000, 8384, 8384, 16217}, 76601, Outcome::RepairedOnMirrors},
    {"R 44699", {-20000, 0, 0, -8000, 8384, 8384, 16315}, 76699, Outcome::RepairedOnMirrors},
    {"R 44700", {-20000, 0, 0, -8000, 8384, 8384, 16316}, 76700, Outcome::Kept},
    {"exit step -14461", {0, 0, 0, -16384, 0, 0, -14461}, 79997, Outcome::Repaired},
    {"exit step -14460 vetoed",
     {0, 0, 0, -16384, 0, 0, -14460},
     79996,
     Outcome::RepairedOffMirrors},
    {"exit step -14450 vetoed",
     {0, 0, 0, -16384, 0, 0, -14450},
     79986,
     Outcome::RepairedOffMirrors},
    {"exit step -14449", {0, 0, 0, -16384, 0, 0, -14449}, 79985, Outcome::Repaired},
    {"fall 25401 escapes the veto",
     {0, 0, 0, -25401, -9017, -9017, -23467},
     98020,
     Outcome::Repaired},
    {"fall 25400 vetoed",
     {0, 0, 0, -25400, -9016, -9016, -23466},
     98018,
     Outcome::RepairedOffMirrors},
    {"rise 12601 into f-1 escapes the veto",
     {0, 0, 12601, -3783, 12601, 12601, -1854},
     105193,
     Outcome::Repaired},
    {"rise 12600 into f-1 vetoed",
     {0, 0, 12600, -3784, 12600, 12600, -1855},
     105191,
     Outcome::RepairedOffMirrors},
};

}  // namespace

// In "entry fall 4001" the second differences are 0, -4001, 28002, -24001 and 0, so S = 56004.
// Raising x(0) to 12383 gives R = 24766, and 2R = 49532 is below S + 4000, so it is repaired. One
// unit less of fall stops at the entry edge, yet still returns its score of 56000.
TEST_F(SingleDrop, WindowsAtEveryBound) {
  // The detector compares the track id with TrackMirrors alone, so Lanterns exercises the rules of
  // every other track. One expected score serves both, since S is computed before any track rule.
  expectCases(kCases, {TrackLanterns, TrackMirrors});
}

// Each half of the pair fails a different edge: frame 10 falls by 16384 but the step out of it is
// 0, while frame 11 rises by 16384 but the step into it is 0. The lower Mirrors bounds reject both
// as well.
TEST_F(SingleDrop, AdjacentPairIsLeftToTheNextPass) {
  makeTestImage(24);
  setSamples(0, kFrame - 3, {0, 0, 0, -16384, -16384, 0, 0, 0});
  RepairRecorder recorder;
  // Frames 3 to 20 are those whose whole window, f-3 to f+3, lies within the 24 frames. One
  // recorder serves the whole sweep, so a repair at any frame fails the test.
  for (std::uint32_t f = 3; f + 3 < 24; ++f) detectSingleDrop(testSamples(), recorder.state, f);
  EXPECT_TRUE(recorder.calls().empty());
}

// Call this only once static initialization is over, because kCases is a namespace-scope vector
// filled at that time.
DetectorWindows singleDropWindows() {
  // The leading 0 is the pass number, and -3 again places each window's first sample.
  DetectorWindows out{0, -3, {TrackLanterns, TrackMirrors}, {}};
  for (const DetectorCase& c : kCases) out.windows.push_back(c.window);
  return out;
}
