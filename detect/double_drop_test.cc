#include "detect/double_drop.h"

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

// Windows x(-3) .. x(4), eight frames; Keep Watch Of Mirrors vetoes some
// and corrects others.
class DoubleDrop : public DetectorTest {
 protected:
  DoubleDrop() : DetectorTest(detectDoubleDrop, 2, -3) {}
};

// Comments give d2(-2) .. d2(3) of the window, then d2'(-2) .. d2'(3) of the
// window with x(0) and x(1) raised, and the step that decides.
std::vector<DetectorCase> decisionCases() {
  return {
      // d2 all 0: S = 0; the entry edge fails.
      {"flat", {100, 100, 100, 100, 100, 100, 100, 100}, 0, Outcome::Kept},
      // d2 0,-16384,16384,16384,-16384,0: S = 65536; d2' all 0: R = 0, 6R < S.
      {"pair on level 0", {0, 0, 0, -16384, -16384, 0, 0, 0}, 65536, Outcome::Repaired},
      // Same differences; x(0) = x(1) = 16383 go up to 32767.
      {"pair on level 32767",
       {32767, 32767, 32767, 16383, 16383, 32767, 32767, 32767},
       65536,
       Outcome::Repaired},
      // Same differences; -32768 goes up to -16384.
      {"pair on level -16384",
       {-16384, -16384, -16384, -32768, -32768, -16384, -16384, -16384},
       65536,
       Outcome::Repaired},
      // A pair dropped on -20000 has wrapped to 29152, above its neighbours:
      // d2 0,49152,-49152,-49152,49152,0: S = 196608; the entry edge fails.
      {"wrapped pair",
       {-20000, -20000, -20000, 29152, 29152, -20000, -20000, -20000},
       196608,
       Outcome::Kept},
      // d2 0,-16384,32768,-16384,0,0: S = 65536; x(2)-x(1) = 0 fails the exit edge.
      {"single drop", {0, 0, 0, -16384, 0, 0, 0, 0}, 65536, Outcome::Kept},
      // d2 0,-16384,16384,0,16384,-16384: S = 65536; x(2)-x(1) = 0 again.
      {"triple drop", {0, 0, 0, -16384, -16384, -16384, 0, 0}, 65536, Outcome::Kept},

      // Ramps of slope 6383 / 6384 with x(0), x(1) dropped: d2 as on a level,
      // S = 65536, R = 0. x(-1)-x(0) = 10001 passes the entry edge, 10000 fails.
      {"entry 10001",
       {-19149, -12766, -6383, -16384, -10001, 12766, 19149, 25532},
       65536,
       Outcome::Repaired},
      {"entry 10000",
       {-19152, -12768, -6384, -16384, -10000, 12768, 19152, 25536},
       65536,
       Outcome::Kept},
      // Slopes -5383 / -5384: x(2)-x(1) = 11001 passes the exit edge, 11000 fails.
      {"exit 11001",
       {16149, 10766, 5383, -16384, -21767, -10766, -16149, -21532},
       65536,
       Outcome::Repaired},
      {"exit 11000",
       {16152, 10768, 5384, -16384, -21768, -10768, -16152, -21536},
       65536,
       Outcome::Kept},
      // d2 0,-16383,16382,16385,-16384,0: S = 65534. Raised, d2' 0,1,-2,1,0,0
      // would give R = 4, but x(0) = 16384 has no room.
      {"x(0) 16384",
       {32767, 32767, 32767, 16384, 16383, 32767, 32767, 32767},
       65534,
       Outcome::Kept},
      // d2 0,-16384,16385,16382,-16383,0: S = 65534; x(1) = 16384 has no room.
      {"x(1) 16384",
       {32767, 32767, 32767, 16383, 16384, 32767, 32767, 32767},
       65534,
       Outcome::Kept},
      // d2 0,-13750,13750,13750,-13750,0: S = 55000 is not active enough
      // (it would be repaired as the next row is).
      {"S 55000", {0, 0, 0, -13750, -13750, 0, 0, 0}, 55000, Outcome::Kept},
      // d2 0,-13750,13750,13750,-13750,1: S = 55001; d2' 0,2634,-2634,-2634,2634,1:
      // R = 10537, 6R >= S, 5R = 52685 < S, |d2(-2)| = 0 and |d2'(3)| = 1: further rule 1.
      {"S 55001", {0, 0, 0, -13750, -13750, 0, 0, 1}, 55001, Outcome::Repaired},

      // The rows below ramp in at slope -a up to x(-1) (d2'(-1) = a), so every
      // further rule but the first and the final |d2'(-1)|-|d2'(0)| < 170 fail;
      // x(4) sets d2(3) = d2'(3) = d. S = 65536 - a + |d|, R = a + |d|.
      // a = 7763, d = -2239: S = 60012, R = 10002, 6R = S is no clear improvement.
      {"6R = S", {15526, 7763, 0, -16384, -16384, 0, 0, -2239}, 60012, Outcome::Kept},
      // a = 7762: S = 60013, R = 10001, 6R = 60006 < S.
      {"6R < S", {15524, 7762, 0, -16384, -16384, 0, 0, -2239}, 60013, Outcome::Repaired},
      // a = 8000, d = -2000: S = 59536, R = 10000, 6R = 60000 >= S.
      {"R 10000", {16000, 8000, 0, -16384, -16384, 0, 0, -2000}, 59536, Outcome::Kept},
      // d = -1999: S = 59535, R = 9999 < 10000, 6R = 59994 >= S.
      {"R 9999", {16000, 8000, 0, -16384, -16384, 0, 0, -1999}, 59535, Outcome::Repaired},
      // a = 10256, d = -1000: S = 56280, R = 11256, 5R = S: the further rules
      // are not tried, though |d2(-2)| = 0 and |d2'(3)| = 1000 would pass the first.
      {"5R = S", {20512, 10256, 0, -16384, -16384, 0, 0, -1000}, 56280, Outcome::Kept},
      // a = 10255: S = 56281, R = 11255, 5R = 56275 < S: further rule 1.
      {"5R < S", {20510, 10255, 0, -16384, -16384, 0, 0, -1000}, 56281, Outcome::Repaired},
      // a = 9000, d = -1799: S = 58335, R = 10799, 5R < S, |d2'(3)| = 1799: rule 1.
      {"rule 1, d2'(3) 1799",
       {18000, 9000, 0, -16384, -16384, 0, 0, -1799},
       58335,
       Outcome::Repaired},
      // d = -1800: S = 58336, R = 10800: rule 1 fails, so does the final test.
      {"rule 1, d2'(3) 1800", {18000, 9000, 0, -16384, -16384, 0, 0, -1800}, 58336, Outcome::Kept},

      // d2 0,-15384,16384,16384,-16384,-13000: S = 77536; a ramp of slope 1000
      // from x(-1) on: d1' 0,0,1000,1000,1000,1000,-12000, d2' 0,1000,0,0,0,-13000:
      // R = 14000, 6R >= S > 5R. Rule 1 fails (13000); rule 2: |d1(-2)|-|d1'(-1)| =
      // -1000 < 300, |d1'(0)|-|d1'(1)| = 0 < 850. Finally |d2'(-1)|-|d2'(0)| = 1000.
      {"further rule 2", {0, 0, 0, -15384, -14384, 3000, 4000, -8000}, 77536, Outcome::Repaired},
      // d2 2000,-16384,16384,14384,-16384,-10000: S = 75536; d1' 0,2000,2000,2000,0,0,
      // -10000, d2' 2000,0,0,-2000,0,-10000: R = 14000, 6R >= S > 5R. Rule 1 fails
      // (|d2(-2)| = 2000), rule 2 fails (|d1'(0)|-|d1'(1)| = 2000); rule 3: 0 < 100,
      // -2000 < 1500. Finally |d2(-2)|-|d2'(-1)| = 2000.
      {"further rule 3", {0, 0, 2000, -12384, -10384, 6000, 6000, -4000}, 75536, Outcome::Repaired},
      // d2 0,-15824,16824,15384,-15884,-11000: S = 74916; d1' 0,0,560,1000,0,500,-10500,
      // d2' 0,560,440,-1000,500,-11000: R = 13500, 6R >= S > 5R. Rule 1 fails (11000),
      // rule 2 fails (1000 - 0), rule 3 fails (560 - 440 = 120); the final tests
      // pass: 23R = 310500 < 5S = 374580, -560 < 350, 120 < 170, 500 < 850.
      {"final tests after further rules",
       {0, 0, 0, -15824, -14824, 1560, 2060, -8440},
       74916,
       Outcome::Repaired},

      // Each bound of the further rules on its own: S/6 <= R < S/5, the
      // other two rules fail and so do the final tests, so the one rule
      // decides. Rule 1 on |d2(-2)| (|d2'(3)| is under 1800): S 61936, R 10556,
      // |d2(-2)| 1799; S 60374, R 11138, |d2(-2)| 1800.
      {"rule 1, d2(-2) 1799",
       {11439, 9851, 6464, -11770, -13620, -1093, -1416, -3418},
       61936,
       Outcome::Repaired},
      {"rule 1, d2(-2) 1800",
       {-1944, -2377, -4610, -21009, -21024, -6211, -3406, -1789},
       60374,
       Outcome::Kept},
      // Rule 2, |d1(-2)| - |d1'(-1)| of 299 (S 78199, R 15505) and 300
      // (S 62995, R 12535) with |d1'(0)| - |d1'(1)| under 850.
      {"rule 2, first lead 299",
       {-6131, -4173, -5033, -20856, -20295, -3013, -5196, 469},
       78199,
       Outcome::Repaired},
      {"rule 2, first lead 300",
       {10088, 10072, 8654, -8848, -9966, 3174, 5042, 3315},
       62995,
       Outcome::Kept},
      // Rule 2, |d1'(0)| - |d1'(1)| of 849 (S 77252, R 13794) and 850
      // (S 79869, R 14333) with the first lead under 300.
      {"rule 2, second lead 849",
       {10160, 7350, 7943, -10681, -12921, 2072, 1720, -4302},
       77252,
       Outcome::Repaired},
      {"rule 2, second lead 850",
       {-1345, -2549, -1177, -18637, -19713, -3103, -5962, -3899},
       79869,
       Outcome::Kept},
      // Rule 3, |d2'(-1)| - |d2'(0)| of 99 (S 66019, R 12307) and 100
      // (S 79121, R 13785) with |d2'(0)| - |d2'(1)| under 1500.
      {"rule 3, first lead 99",
       {3419, 2834, 4764, -9789, -7958, 8109, 11556, 11222},
       66019,
       Outcome::Repaired},
      {"rule 3, first lead 100",
       {16571, 11449, 9096, -9541, -11794, 4785, 642, 629},
       79121,
       Outcome::Kept},
      // Rule 3, |d2'(0)| - |d2'(1)| of 1500: d2 2000,-14884,17884,16384,-16384,
      // -10000, S = 77536; d2' 2000,1500,1500,0,0,-10000, R = 15000; rule 2's
      // first lead is 3000 - 1500, the final |d2(-2)| - |d2'(-1)| is 500.
      // With d2(1) one more, d2'(1) = 1: S 77537, R 15001, lead 1499.
      {"rule 3, second lead 1500",
       {0, -5000, -8000, -25884, -25884, -9500, -9500, -19500},
       77536,
       Outcome::Kept},
      {"rule 3, second lead 1499",
       {0, -5000, -8000, -25884, -25884, -9499, -9498, -19497},
       77537,
       Outcome::Repaired},

      // Final tests with 5R >= S, one bound at a time.
      // d2 0,-16382,16382,16382,-16382,-18192: S = 83720; d2' 0,2,-2,-2,2,-18192:
      // R = 18200, 23R = 418600 = 5S.
      {"23R = 5S", {0, 0, 0, -16382, -16382, 0, 0, -18192}, 83720, Outcome::Kept},
      // d2(3) = -18191: S = 83719, R = 18199, 23R = 418577 < 5S = 418595.
      {"23R < 5S", {0, 0, 0, -16382, -16382, 0, 0, -18191}, 83719, Outcome::Repaired},
      // d2 350,-16384,16384,16384,-16384,-17000: S = 82886; d2' 350,0,0,0,0,-17000:
      // R = 17350, 23R = 399050 < 5S; |d2(-2)|-|d2'(-1)| = 350.
      {"d2(-2) lead 350", {350, 0, 0, -16384, -16384, 0, 0, -17000}, 82886, Outcome::Kept},
      // 349: S = 82885, R = 17349.
      {"d2(-2) lead 349", {349, 0, 0, -16384, -16384, 0, 0, -17000}, 82885, Outcome::Repaired},
      // A ramp of slope 170 from x(-1) on: d2 0,-16214,16384,16384,-16384,-17000:
      // S = 82366; d2' 0,170,0,0,0,-17000: R = 17170; |d2'(-1)|-|d2'(0)| = 170.
      {"d2'(-1) lead 170", {0, 0, 0, -16214, -16044, 510, 680, -16150}, 82366, Outcome::Kept},
      // Slope 169: S = 82367, R = 17169.
      {"d2'(-1) lead 169", {0, 0, 0, -16215, -16046, 507, 676, -16155}, 82367, Outcome::Repaired},
      // A ramp of slope 850 from x(1) on: d2 0,-16384,16384,17234,-16384,-17000:
      // S = 83386; d2' 0,0,0,850,0,-17000: R = 17850; |d2'(1)|-|d2'(2)| = 850.
      {"d2'(1) lead 850", {0, 0, 0, -16384, -16384, 850, 1700, -14450}, 83386, Outcome::Kept},
      // Slope 849: S = 83385, R = 17849.
      {"d2'(1) lead 849", {0, 0, 0, -16384, -16384, 849, 1698, -14453}, 83385, Outcome::Repaired},

      // The ramp-in of slope -12000 with d2(3) = -15749: S = 69285. Off Mirrors
      // d2' 0,12000,0,0,0,-15749: R = 27749, 23R >= 5S. On Mirrors d2'(3) = 635:
      // R = 12635, 6R >= S > 5R, and the corrected |d2'(3)| passes further rule 1.
      {"correction feeds rule 1",
       {24000, 12000, 0, -16384, -16384, 0, 0, -15749},
       69285,
       Outcome::RepairedOnMirrors},
      // d2 0,-12733,12733,12733,-12733,-16421: S = 67353. On Mirrors d2'(3) =
      // -37: R = 4 * 3651 + 37 = 14641, 5R >= S, and the final tests pass
      // with 23R = 336743 just under 5S = 336765. Off Mirrors R = 31025.
      {"correction, 23R just under 5S",
       {0, 0, 0, -12733, -12733, 0, 0, -16421},
       67353,
       Outcome::RepairedOnMirrors},
  };
}

TEST_F(DoubleDrop, DecidesEachWindow) {
  expectCases(decisionCases(), {TrackLanterns, TrackMirrors});
}

// A pair dropped from 0 onto a level E above it: d2 0,-16384,16384,E,-E,0,
// S = 32768 + 2E; d2' 0,0,0,E-16384,16384-E,0, R = 2|E-16384|. Every track
// repairs it (6R < S near 12000; further rule 1 near 23000), but on
// Mirrors an exit step E in the four bands is vetoed.
DetectorCase exitStep(std::int32_t e, Outcome outcome) {
  const std::int32_t after = e - 16384;
  return {"exit step " + std::to_string(e),
          {0, 0, 0, -16384, -16384, after, after, after},
          static_cast<std::uint32_t>(32768 + 2 * e),
          outcome};
}

std::vector<DetectorCase> vetoCases() {
  return {
      exitStep(11899, Outcome::Repaired),           exitStep(11900, Outcome::RepairedOffMirrors),
      exitStep(11950, Outcome::RepairedOffMirrors), exitStep(11951, Outcome::Repaired),
      exitStep(12199, Outcome::Repaired),           exitStep(12200, Outcome::RepairedOffMirrors),
      exitStep(12250, Outcome::RepairedOffMirrors), exitStep(12251, Outcome::Repaired),
      exitStep(23149, Outcome::Repaired),           exitStep(23150, Outcome::RepairedOffMirrors),
      exitStep(23200, Outcome::RepairedOffMirrors), exitStep(23201, Outcome::Repaired),
      exitStep(23349, Outcome::Repaired),           exitStep(23350, Outcome::RepairedOffMirrors),
      exitStep(23400, Outcome::RepairedOffMirrors), exitStep(23401, Outcome::Repaired),
  };
}

TEST_F(DoubleDrop, MirrorsVetoesFourExitStepBands) {
  expectCases(vetoCases(), {TrackLanterns, TrackMirrors});
}

// The ramp-in of slope -1000 with d2(3) = d: d2 0,-15384,16384,16384,-16384,d,
// S = 64536 + |d|; d2' 0,1000,0,0,0,d, R = 1000 + |d| >= S/5, and the final
// test |d2'(-1)|-|d2'(0)| = 1000 rejects it. On Mirrors a d in the two bands
// becomes d + 16384, R = 1000 + |d + 16384| < 10000: repaired.
DetectorCase nextSample(std::int32_t d, Outcome outcome) {
  return {"d2(3) " + std::to_string(d),
          {2000, 1000, 0, -16384, -16384, 0, 0, d},
          static_cast<std::uint32_t>(64536 - d),
          outcome};
}

std::vector<DetectorCase> correctionCases() {
  return {
      nextSample(-16450, Outcome::Kept),
      nextSample(-16449, Outcome::RepairedOnMirrors),
      nextSample(-16401, Outcome::RepairedOnMirrors),
      nextSample(-16400, Outcome::Kept),
      nextSample(-15750, Outcome::Kept),
      nextSample(-15749, Outcome::RepairedOnMirrors),
      nextSample(-15701, Outcome::RepairedOnMirrors),
      nextSample(-15700, Outcome::Kept),
  };
}

TEST_F(DoubleDrop, MirrorsCorrectsD2At3InTwoBands) {
  expectCases(correctionCases(), {TrackLanterns, TrackMirrors});
}

// An image of exactly the eight window frames around f = 3: a read or write
// outside frames 0 .. 7 would leave the buffer (the checked build stops there).
TEST_F(DoubleDrop, StaysInsideItsWindow) {
  makeTestImage(8, TrackMirrors);
  setSamples(1, 0, {0, 0, 0, -16384, -16384, 0, 0, 0});
  RepairRecorder recorder;
  recorder.state.currentChannel = 1;
  EXPECT_EQ(detectDoubleDrop(testSamples(), recorder.state, 3), 65536u);
  EXPECT_EQ(recorder.calls(), (std::vector<RepairCall>{{2, 3, 1}}));
  EXPECT_EQ(readSample(testSamples(), 3, 1), 0);
  EXPECT_EQ(readSample(testSamples(), 4, 1), 0);
}

}  // namespace

DetectorWindows doubleDropWindows() {
  DetectorWindows out{1, -3, {TrackLanterns, TrackMirrors}, {}};
  for (const auto& cases : {decisionCases(), vetoCases(), correctionCases()}) {
    for (const DetectorCase& c : cases) out.windows.push_back(c.window);
  }
  return out;
}
