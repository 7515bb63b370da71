// The console progress line: the spinner glyphs, the bar's marks and the
// bytes written for each.
#include "app/progress.h"

#include <cstring>

namespace {
// Each glyph starts with a carriage return so that it overwrites the start
// of the line drawn before.
constexpr const char* kSpinnerTexts[4] = {"\r/ ", "\r- ", "\r\\ ", "\r| "};
}  // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, bool flushEveryTurn)
    : out_(out), flushEveryTurn_(flushEveryTurn) {
  reset();
}

void ProgressDisplay::reset() {
  spinnerPhase_ = 0;
  bestRepairTotal_ = 0;
  passBegins();
}

void ProgressDisplay::passBegins() {
  std::memset(bar_, '.', kBarCells);
  bar_[kBarCells] = '\0';
}

void ProgressDisplay::advanceSpinner() {
  out_ << kSpinnerTexts[spinnerPhase_];
  if (flushEveryTurn_) out_ << std::flush;
  spinnerPhase_ = (spinnerPhase_ + 1) % 4;
}

void ProgressDisplay::spinnerTurns() {
  advanceSpinner();
}

void ProgressDisplay::barCellReached(std::uint32_t cell, std::uint32_t leftRepairs,
                                     std::uint32_t rightRepairs) {
  advanceSpinner();
  const std::uint32_t total = leftRepairs + rightRepairs;
  char mark = 'o';
  if (total > bestRepairTotal_) {
    bestRepairTotal_ = total;
    mark = 'X';
  }
  if (cell < kBarCells) bar_[cell] = mark;
  out_.write(bar_, kBarCells);
  out_ << ' ' << leftRepairs << '/' << rightRepairs << '\r' << std::flush;
}

void ProgressDisplay::passEnds() {
  out_ << std::endl;
}
