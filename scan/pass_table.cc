// The pass table. Each row names its detector and that detector's screen
// (the bounds live beside the detector's rules in detect/).
#include "scan/pass_table.h"

#include "detect/double_drop.h"
#include "detect/lanterns_defects.h"
#include "detect/mirrors_defects.h"
#include "detect/quadruple_drop.h"
#include "detect/single_drop.h"
#include "detect/triple_drop.h"

std::array<ScanPass, kPassCount> passTable(TrackId track) {
  const bool mirrors = track == TrackMirrors;
  const PassScreen& singleDrop = mirrors ? kSingleDropScreenMirrors : kSingleDropScreen;
  const PassScreen& doubleDrop = mirrors ? kDoubleDropScreenMirrors : kDoubleDropScreen;
  const Detector trackDetector = mirrors ? detectMirrorsDefects : detectLanternsDefects;
  const PassScreen& trackDefects = mirrors ? kMirrorsDefectsScreen : kLanternsDefectsScreen;
  // clang-format off
  //  detector             threshold  stride  reach  screen
  return {{
      {detectSingleDrop,    12000,     4,      3,     singleDrop},
      {detectDoubleDrop,    16000,     5,      4,     doubleDrop},
      {detectTripleDrop,    33000,     5,      5,     kTripleDropScreen},
      {detectQuadrupleDrop, 30000,     6,      6,     kQuadrupleDropScreen},
      {trackDetector,       12000,     3,      6,     trackDefects},
  }};
  // clang-format on
}
