// runScan: the frames to scan, the curvature summary held over the passes,
// and for each pass the choice between the fast walk and the plain pass.
#include "scan/scan.h"

#include <algorithm>

#include "image/audio_image.h"
#include "scan/block_screen.h"
#include "scan/curvature_summary.h"
#include "scan/fast_walk.h"
#include "scan/pass_table.h"
#include "scan/plain_pass.h"

void runScan(std::uint32_t frameCount, ScanProgress& progress) {
  // The header may declare more data than the file holds; only held frames
  // are scanned, and the bar runs over those.
  const std::uint32_t frames = std::min(frameCount, heldFrameCount());
  std::uint32_t lastBarCell = 1;
  buildCurvatureSummary(frames);
  for (const ScanPass& pass : passTable(loadedTrack)) {
    if (screenFitsWindow(pass)) {
      runScreenedPass(pass, frames, lastBarCell, progress);
    } else {
      // The plain pass does not keep the summary up to date with its repairs.
      releaseCurvatureSummary();
      runPass(pass, frames, lastBarCell, progress);
    }
  }
  releaseCurvatureSummary();
}
