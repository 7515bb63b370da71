// The progress line of a scan pass: a turning glyph, a 65-cell bar ("X"
// where the repair total grew since the last drawing, "o" elsewhere) and the
// running left/right repair counts, redrawn in place with carriage returns.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kBarCells = 65;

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

// Turns the spinner, marks `cell` (0..64) and writes the whole line.
void drawProgressBar(std::uint32_t cell);
