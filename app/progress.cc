// The console progress line: the spinner glyphs, the bar's marks and the
// bytes written for each, and the form of it the scan reports to.
#include "app/progress.h"

#include <unistd.h>

#include <cstring>
#include <iostream>

ProgressDisplay progressDisplay;

namespace {
// Each glyph starts with a carriage return so that it overwrites the start
// of the line drawn before.
constexpr const char* kSpinnerTexts[4] = {"\r/ ", "\r- ", "\r\\ ", "\r| "};

class ConsoleProgress final : public ScanProgress {
 public:
  void passBegins() override { resetProgressBar(); }
  void spinnerTurns() override { advanceSpinner(); }
  void barCellReached(std::uint32_t cell, std::uint32_t leftRepairs,
                      std::uint32_t rightRepairs) override {
    drawProgressBar(cell, leftRepairs, rightRepairs);
  }
  // Each pass leaves its finished line.
  void passEnds() override { std::cout << std::endl; }
};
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

void drawProgressBar(std::uint32_t cell, std::uint32_t leftRepairs, std::uint32_t rightRepairs) {
  advanceSpinner();
  const std::uint32_t total = leftRepairs + rightRepairs;
  char mark = 'o';
  if (total > progressDisplay.bestRepairTotal) {
    progressDisplay.bestRepairTotal = total;
    mark = 'X';
  }
  if (cell < kBarCells) progressDisplay.bar[cell] = mark;
  std::cout.write(progressDisplay.bar, kBarCells);
  std::cout << ' ' << leftRepairs << '/' << rightRepairs << '\r' << std::flush;
}

ScanProgress& consoleProgress() {
  static ConsoleProgress console;
  return console;
}
