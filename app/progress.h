// The progress line of a scan pass on the console: a turning glyph, a
// 65-cell bar ("X" where the repair total grew since the last drawing, "o"
// elsewhere) and the running left/right repair counts, redrawn in place
// with carriage returns. The scan says when (scan/scan_progress.h); this
// says how.
#pragma once

#include <cstdint>
#include <ostream>

#include "scan/scan_progress.h"

class ProgressDisplay final : public ScanProgress {
 public:
  // Draws on `out`. With `flushEveryTurn` (standard output a terminal,
  // where it is watched) each spinner turn is flushed on its own; a pipe or
  // a file gets the same bytes, flushed with each bar drawing (65 a pass)
  // instead of some 2,300 times a pass.
  ProgressDisplay(std::ostream& out, bool flushEveryTurn);

  // The state before a track's scan: phase 0, best total 0, an empty bar.
  void reset();

  void passBegins() override;
  void spinnerTurns() override;
  void barCellReached(std::uint32_t cell, std::uint32_t leftRepairs,
                      std::uint32_t rightRepairs) override;
  // Each pass leaves its finished line.
  void passEnds() override;

  std::uint32_t spinnerPhase() const { return spinnerPhase_; }

 private:
  // Writes "\r" and the glyph of the current phase, then turns the phase.
  void advanceSpinner();

  std::ostream& out_;
  bool flushEveryTurn_;
  char bar_[kBarCells + 1];
  std::uint32_t spinnerPhase_ = 0;     // 0..3, turned through a track's passes
  std::uint32_t bestRepairTotal_ = 0;  // highest total seen at a drawing, carried across passes
};
