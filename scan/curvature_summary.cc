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

namespace {

// min(65535, |d2|) of a channel at frame t, which has a frame either side.
std::uint16_t curvatureAt(const TrackSamples& track, std::uint32_t t, int channel) {
  const std::int32_t d2 = readSample(track, t - 1, channel) - 2 * readSample(track, t, channel) +
                          readSample(track, t + 1, channel);
  return static_cast<std::uint16_t>(std::min(std::abs(d2), 65535));
}

// Group g from the samples, both channels.
std::uint16_t groupLargest(const TrackSamples& track, std::uint32_t g) {
  const std::uint32_t from = std::max(g * kSummaryGroupFrames, 1u);
  const std::uint32_t to =
      std::min(g * kSummaryGroupFrames + kSummaryGroupFrames, track.frames - 1);
  std::uint16_t largest = 0;
  for (std::uint32_t t = from; t < to; ++t) {
    largest = std::max({largest, curvatureAt(track, t, 0), curvatureAt(track, t, 1)});
  }
  return largest;
}

}  // namespace

void buildCurvatureSummary(CurvatureSummary& summary, const TrackSamples& track) {
  // The sweep reads every frame of the track, and no other.
  const std::uint32_t frames = track.frames;
  summary.valid = false;
  summary.frames = frames;
  // One group more than the frames make, for ranges that end a few frames
  // past the last one.
  summary.largest.assign(frames / kSummaryGroupFrames + 2, 0);
  if (frames >= 2) {
    // Frames 1 .. frames - 2 have a frame either side. Group 0 has no frame
    // before its first, so the vector sweep starts at group 1.
    const std::uint32_t groups = (frames - 2) / kSummaryGroupFrames + 1;
    summary.largest[0] = groupLargest(track, 0);
    std::uint32_t g = 1;
    const SummarySweep sweep = avx2InUse() ? avx2SummarySweep() : nullptr;
    if (sweep != nullptr) {
      checkSampleAccess(track, 0);
      g = sweep(track.bytes, frames, g, summary.largest.data());
    }
    for (; g < groups; ++g) summary.largest[g] = groupLargest(track, g);
  }
  summary.valid = true;
}

void releaseCurvatureSummary(CurvatureSummary& summary) {
  summary = CurvatureSummary{};
}

void forgetCurvatureOf(CurvatureSummary& summary, std::uint32_t from, std::uint32_t to) {
  if (!summary.valid || from >= to) return;
  const std::size_t last =
      std::min<std::size_t>((to - 1) / kSummaryGroupFrames, summary.largest.size() - 1);
  for (std::size_t g = from / kSummaryGroupFrames; g <= last; ++g) {
    summary.largest[g] = 65535;
  }
}

void forgetRepairedRuns(CurvatureSummary& summary, const TrackSamples& track,
                        const RepairRecord& record, std::size_t firstRun) {
  for (std::size_t i = firstRun; i < record.runs.size(); ++i) {
    const RepairedRun& run = record.runs[i];
    const std::uint32_t start = run.startFrame - track.firstFrame;
    // Frame 0 has no d2 of its own to change before it.
    forgetCurvatureOf(summary, std::max(start, 1u) - 1, start + run.count + 1);
  }
}

std::uint32_t summaryLargestOver(const CurvatureSummary& summary, std::uint32_t frames,
                                 std::uint32_t from, std::uint32_t to) {
  const std::size_t first = from / kSummaryGroupFrames, last = to / kSummaryGroupFrames;
  if (!summary.valid || summary.frames != frames || first > last ||
      last >= summary.largest.size()) {
    return 65535;
  }
  const auto begin = summary.largest.begin();
  return *std::max_element(begin + static_cast<std::ptrdiff_t>(first),
                           begin + static_cast<std::ptrdiff_t>(last) + 1);
}
