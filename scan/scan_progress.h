// What a scan pass tells about its progress, and nothing about how it is
// shown: the scan says when the spinner turns, which bar cell a pass has
// reached (with the repair totals at that moment) and where a pass begins
// and ends. The run hands it the console line (app/progress.h); the tests,
// the fuzz target and the benchmarks hand it their own.
#pragma once

#include <cstdint>

// The bar of a pass has this many cells, 0 .. 64.
inline constexpr std::uint32_t kBarCells = 65;

// Called only at spinner turns and bar cells (about 65 a pass plus one
// every 10,000 visited frames), never once a frame, so the virtual calls
// cost nothing the whole-run benchmark can see.
class ScanProgress {
 public:
  // A pass starts: an empty bar.
  virtual void passBegins() = 0;
  // A visited frame that is a multiple of 10000.
  virtual void spinnerTurns() = 0;
  // A visited frame whose cell, frame * 65 / frameCount, differs from the
  // cell reported last; the repair counters as they are then.
  virtual void barCellReached(std::uint32_t cell, std::uint32_t leftRepairs,
                              std::uint32_t rightRepairs) = 0;
  // The pass has visited its last frame.
  virtual void passEnds() = 0;

 protected:
  ScanProgress() = default;
  ScanProgress(const ScanProgress&) = default;
  ScanProgress& operator=(const ScanProgress&) = default;
  ~ScanProgress() = default;
};

// Shows nothing: for runs whose progress nobody watches.
class SilentProgress final : public ScanProgress {
 public:
  void passBegins() override {}
  void spinnerTurns() override {}
  void barCellReached(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  void passEnds() override {}
};
