// The largest |d2| of every group of 32 frames, both channels, taken once
// for the whole recording before the first pass and given up where a
// repair changes the samples, so that each pass can pass over a block of
// frames whose scores cannot leave its quiet range without reading a
// sample of it. It only needs to be at least as large as every |d2| it
// stands for; the scores themselves are always taken from the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "repair/repair.h"

inline constexpr std::uint32_t kSummaryGroupFrames = 32;

// A track's summary: valid from buildCurvatureSummary to
// releaseCurvatureSummary (runScan holds one over its passes); a screened
// pass run on its own, as the tests do, goes without one (valid false)
// unless they build it.
struct CurvatureSummary {
  bool valid = false;
  std::uint32_t frames = 0;
  // Group g: min(65535, |d2(t)|) at most, for every frame t from 32g to
  // 32g + 31 with a frame either side, in either channel.
  std::vector<std::uint16_t> largest;
};
// Takes the summary of every frame of the track.
void buildCurvatureSummary(CurvatureSummary& summary, const TrackSamples& track);
void releaseCurvatureSummary(CurvatureSummary& summary);

// After samples changed: the groups holding frames [from, to) no longer
// say anything (65535). Repairs are few where groups are quiet, and a loud
// group is at 65535 already, so nothing is recomputed.
void forgetCurvatureOf(CurvatureSummary& summary, std::uint32_t from, std::uint32_t to);

// After repairRun raised the runs `record` holds from index `firstRun` on,
// in `track`: forgets the groups whose d2 they changed. A raised sample at
// the track's frame s changes d2 at s-1, s and s+1 only, so a run of n
// from s forgets the groups of frames s-1 .. s+n; the record counts its
// runs from the disc's first frame, the summary from the track's.
void forgetRepairedRuns(CurvatureSummary& summary, const TrackSamples& track,
                        const RepairRecord& record, std::size_t firstRun);

// The largest |d2| the summary allows for frames [from, to] (a superset of
// groups), given it is valid for `frames`; 65535 where it is not.
std::uint32_t summaryLargestOver(const CurvatureSummary& summary, std::uint32_t frames,
                                 std::uint32_t from, std::uint32_t to);

// The group maxima from group `firstGroup` on that whole groups with both
// neighbours held allow, written by the AVX2 sweep
// (curvature_summary_avx2.cc); returns the group it stopped before.
// Null where the program was built without it.
using SummarySweep = std::uint32_t (*)(const std::uint8_t* samples, std::uint32_t frames,
                                       std::uint32_t firstGroup, std::uint16_t* largest);
SummarySweep avx2SummarySweep();
