// The curvature summary: its plain sweep (the statement of what a group
// holds, and what every machine without AVX2 runs), what a repair
// forgets (from the runs repairRun records), the quiet question a block
// asks of it, and the choice of sweep.
#include "scan/curvature_summary.h"

#include <algorithm>
#include <cstdlib>

#include "repair/repair.h"
#include "repair/sample.h"
#include "scan/cpu.h"

CurvatureSummary curvatureSummary;

namespace {

// min(65535, |d2|) of a channel at frame t, which has a frame either side.
std::uint16_t curvatureAt(std::uint32_t t, int channel) {
  const std::int32_t d2 =
      readSample(t - 1, channel) - 2 * readSample(t, channel) + readSample(t + 1, channel);
  return static_cast<std::uint16_t>(std::min(std::abs(d2), 65535));
}

// Group g from the samples, both channels.
std::uint16_t groupLargest(std::uint32_t g, std::uint32_t frames) {
  const std::uint32_t from = std::max(g * kSummaryGroupFrames, 1u);
  const std::uint32_t to = std::min(g * kSummaryGroupFrames + kSummaryGroupFrames, frames - 1);
  std::uint16_t largest = 0;
  for (std::uint32_t t = from; t < to; ++t) {
    largest = std::max({largest, curvatureAt(t, 0), curvatureAt(t, 1)});
  }
  return largest;
}

}  // namespace

void buildCurvatureSummary(std::uint32_t frames) {
  // The sweep reads every frame it is given: never more than the image holds.
  frames = std::min(frames, heldFrameCount());
  curvatureSummary.valid = false;
  curvatureSummary.frames = frames;
  // One group more than the frames make, for ranges that end a few frames
  // past the last one.
  curvatureSummary.largest.assign(frames / kSummaryGroupFrames + 2, 0);
  if (frames >= 2) {
    // Frames 1 .. frames - 2 have a frame either side. Group 0 has no frame
    // before its first, so the vector sweep starts at group 1.
    const std::uint32_t groups = (frames - 2) / kSummaryGroupFrames + 1;
    curvatureSummary.largest[0] = groupLargest(0, frames);
    std::uint32_t g = 1;
    const SummarySweep sweep = avx2InUse() ? avx2SummarySweep() : nullptr;
    if (sweep != nullptr) {
      checkSampleAccess(kSampleBase);
      g = sweep(audioImage.bytes.get() + kSampleBase, frames, g, curvatureSummary.largest.data());
    }
    for (; g < groups; ++g) curvatureSummary.largest[g] = groupLargest(g, frames);
  }
  curvatureSummary.valid = true;
}

void releaseCurvatureSummary() {
  curvatureSummary = CurvatureSummary{};
}

void forgetCurvatureOf(std::uint32_t from, std::uint32_t to) {
  if (!curvatureSummary.valid || from >= to) return;
  const std::size_t last =
      std::min<std::size_t>((to - 1) / kSummaryGroupFrames, curvatureSummary.largest.size() - 1);
  for (std::size_t g = from / kSummaryGroupFrames; g <= last; ++g) {
    curvatureSummary.largest[g] = 65535;
  }
}

void forgetRepairedRuns(std::size_t firstRun) {
  for (std::size_t i = firstRun; i < repairedRuns.size(); ++i) {
    const RepairedRun& run = repairedRuns[i];
    // Frame 0 has no d2 of its own to change before it.
    forgetCurvatureOf(std::max(run.startFrame, 1u) - 1, run.startFrame + run.count + 1);
  }
}

std::uint32_t summaryLargestOver(std::uint32_t frames, std::uint32_t from, std::uint32_t to) {
  const std::size_t first = from / kSummaryGroupFrames, last = to / kSummaryGroupFrames;
  if (!curvatureSummary.valid || curvatureSummary.frames != frames || first > last ||
      last >= curvatureSummary.largest.size()) {
    return 65535;
  }
  const auto begin = curvatureSummary.largest.begin();
  return *std::max_element(begin + static_cast<std::ptrdiff_t>(first),
                           begin + static_cast<std::ptrdiff_t>(last) + 1);
}
