// Repairing runs of dropped samples: the repair state of one track (current
// channel, counters, log stream, the record its runs go into) and
// repairRun, the only place samples change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "repair/sample.h"

// One run repairRun raised: `count` samples of one channel from startFrame
// on, counted from the disc's first frame (a rip's from its own).
struct RepairedRun {
  std::uint32_t startFrame = 0;
  std::uint32_t count = 0;
};

// Every run repaired in a rip, or in all the tracks of a disc image, in the
// order repaired: what the scan's curvature summary forgets and which
// frames a FLAC copy must encode again. Owned by the run of the rip.
struct RepairRecord {
  // With room for the runs of a damaged rip, so that recording one is no
  // allocation.
  RepairRecord();
  std::vector<RepairedRun> runs;
};

// One track's repair state, made by its run before its scan and read for
// its totals after: a disc image's tracks each have their own, all
// recording into the disc's one record.
struct RepairState {
  explicit RepairState(RepairRecord& into) : record(&into) {}

  int currentChannel = 0;              // 0 left, 1 right; set by the scan
  std::uint32_t leftRepairCount = 0;   // repaired samples, left channel
  std::uint32_t rightRepairCount = 0;  // repaired samples, right channel
  std::ostream* repairLog = nullptr;   // "log.txt"; null loses the lines
  RepairRecord* record;                // never null
};

// The amount a dropped sample lies below the waveform.
inline constexpr std::int32_t kDropOffset = 0x4000;

// Logs the run, then raises `count` samples of the current channel of
// `track` from startFrame on by 16384 (wrapping in 16 bits), counts them
// and records the run, moved to the disc's frames, in the record (a run of
// no samples is only logged).
void repairRun(const TrackSamples& track, RepairState& state, std::uint32_t count,
               std::uint32_t startFrame);

// The log line for a run, without its end of line.
std::string repairLogLine(std::uint32_t count, int channel, std::uint32_t startFrame);
