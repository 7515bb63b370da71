// What the plain pass and the fast walk share: where the pass's progress
// has work, where frames stop being judged, and the step after a frame.
#pragma once

#include <algorithm>
#include <cstdint>

#include "repair/repair.h"
#include "scan/pass_table.h"
#include "scan/scan_progress.h"

inline constexpr std::uint32_t kSpinnerFrames = 10000;

// Tells the pass's progress, for the visited frames in increasing order,
// where it has work: a spinner turn at every visited multiple of 10000 and
// a bar cell where frame * 65 / frameCount differs from the one reported
// last. Nothing in between needs computing, so the division is made
// about 65 times a pass instead of at every visited frame.
class ProgressEvents {
 public:
  // The bar cells carry the counters of `repairs` as they are then.
  ProgressEvents(std::uint32_t frameCount, std::uint32_t& lastBarCell, ScanProgress& progress,
                 const RepairState& repairs)
      : frameCount_(frameCount),
        lastBarCell_(lastBarCell),
        progress_(progress),
        repairs_(repairs) {}

  // No visited frame below this has anything to do.
  std::uint64_t next() const { return next_; }

  // For each visited frame at or past next().
  void visit(std::uint32_t frame) {
    if (frame >= nextSpinner_) {
      if (frame % kSpinnerFrames == 0) progress_.spinnerTurns();
      nextSpinner_ = (std::uint64_t{frame} / kSpinnerFrames + 1) * kSpinnerFrames;
    }
    if (frame >= nextCell_) {
      const auto cell = static_cast<std::uint32_t>(std::uint64_t{frame} * kBarCells / frameCount_);
      if (cell != lastBarCell_) {
        progress_.barCellReached(cell, repairs_.leftRepairCount, repairs_.rightRepairCount);
        lastBarCell_ = cell;
      }
      // The first frame of the next cell: the least g with g * 65 >= (cell + 1) * frameCount.
      nextCell_ = ((std::uint64_t{cell} + 1) * frameCount_ + kBarCells - 1) / kBarCells;
    }
    next_ = std::min(nextSpinner_, nextCell_);
  }

 private:
  std::uint32_t frameCount_;
  std::uint32_t& lastBarCell_;
  ScanProgress& progress_;
  const RepairState& repairs_;
  // The first visited frame is checked for both.
  std::uint64_t nextSpinner_ = 0;
  std::uint64_t nextCell_ = 0;
  std::uint64_t next_ = 0;
};

// Near the end a window would reach past the last held frame. Those frames
// are still visited (the bar and the strides stay as they are) but not
// judged: the samples that would decide them do not exist, and inventing
// them could "repair" good samples. A drop there cannot be told from music.
inline std::uint32_t judgedEndOf(const ScanPass& pass, std::uint32_t frameCount) {
  return frameCount > pass.reach ? frameCount - pass.reach : 0;
}

inline std::uint32_t stepAfter(const ScanPass& pass, std::uint32_t score) {
  return score > pass.threshold ? 1 : pass.stride;
}
