#include "app/progress.h"

#include <unistd.h>

#include <cstring>
#include <iostream>

#include "repair/repair.h"

ProgressDisplay progressDisplay;

namespace {
// Each glyph starts with a carriage return so that it overwrites the start
// of the line drawn before.
constexpr const char* kSpinnerTexts[4] = {"\r/ ", "\r- ", "\r\\ ", "\r| "};
}  // namespace

void resetProgressDisplay() {
  progressDisplay.spinnerPhase = 0;
  progressDisplay.bestRepairTotal = 0;
  progressDisplay.flushEveryTurn = ::isatty(STDOUT_FILENO) != 0;
  resetProgressBar();
}

void resetProgressBar() {
  std::memset(progressDisplay.bar, '.', kBarCells);
  progressDisplay.bar[kBarCells] = '\0';
}

void advanceSpinner() {
  std::cout << kSpinnerTexts[progressDisplay.spinnerPhase];
  if (progressDisplay.flushEveryTurn) std::cout << std::flush;
  progressDisplay.spinnerPhase = (progressDisplay.spinnerPhase + 1) % 4;
}

void drawProgressBar(std::uint32_t cell) {
  advanceSpinner();
  const std::uint32_t total = leftRepairCount + rightRepairCount;
  char mark = 'o';
  if (total > progressDisplay.bestRepairTotal) {
    progressDisplay.bestRepairTotal = total;
    mark = 'X';
  }
  if (cell < kBarCells) progressDisplay.bar[cell] = mark;
  std::cout.write(progressDisplay.bar, kBarCells);
  std::cout << ' ' << leftRepairCount << '/' << rightRepairCount << '\r' << std::flush;
}
