// The progress line of a scan pass on the console: a turning glyph, a
// 65-cell bar ("X" where the repair total grew since the last drawing, "o"
// elsewhere) and the running left/right repair counts, redrawn in place
// with carriage returns. The scan says when (scan/scan_progress.h); this
// says how.
#pragma once

#include <cstdint>

#include "scan/scan_progress.h"

// The progress display's program-wide state.
struct ProgressDisplay {
  char bar[kBarCells + 1];
  std::uint32_t spinnerPhase;     // 0..3, never reset during a run
  std::uint32_t bestRepairTotal;  // highest total seen at a drawing, carried across passes
  // Whether each spinner turn is flushed on its own: on a terminal, where it
  // is watched. A pipe or a file gets the same bytes, flushed with each bar
  // drawing (65 a pass) instead of some 2,300 times a pass.
  bool flushEveryTurn;
};
extern ProgressDisplay progressDisplay;

// The state before a run: phase 0, best total 0, an empty bar, and
// whether standard output is a terminal.
void resetProgressDisplay();

// Every cell back to "." (the start of each pass).
void resetProgressBar();

// Writes "\r" and the glyph of the current phase, then turns the phase.
void advanceSpinner();

// Turns the spinner, marks `cell` (0..64) from the repair totals given and
// writes the whole line with them.
void drawProgressBar(std::uint32_t cell, std::uint32_t leftRepairs, std::uint32_t rightRepairs);

// The scan's progress shown by the functions above; the line a pass
// leaves is ended when the pass ends.
ScanProgress& consoleProgress();
