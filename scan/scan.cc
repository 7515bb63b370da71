// runScan: the curvature summary held over the passes, and for each pass
// the choice between the fast walk and the plain pass.
#include "scan/scan.h"

#include "scan/block_screen.h"
#include "scan/curvature_summary.h"
#include "scan/fast_walk.h"
#include "scan/pass_table.h"
#include "scan/plain_pass.h"

void runScan(const TrackSamples& track, RepairState& repairs, ScanProgress& progress) {
  std::uint32_t lastBarCell = 1;
  CurvatureSummary summary;
  buildCurvatureSummary(summary, track);
  for (const ScanPass& pass : passTable(track.id)) {
    if (screenFitsWindow(pass)) {
      runScreenedPass(pass, track, repairs, summary, lastBarCell, progress);
    } else {
      // The plain pass does not keep the summary up to date with its repairs.
      releaseCurvatureSummary(summary);
      runPass(pass, track, repairs, lastBarCell, progress);
    }
  }
}
