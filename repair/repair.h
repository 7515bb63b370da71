// Repairing runs of dropped samples: the repair state (current channel,
// counters, log stream, the record of repaired runs) and repairRun, the
// only place samples change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The repair subsystem's program-wide state.
extern int currentChannel;              // 0 left, 1 right; set by the scan
extern std::uint32_t leftRepairCount;   // repaired samples, left channel
extern std::uint32_t rightRepairCount;  // repaired samples, right channel
extern std::ostream* repairLog;         // "log.txt"; null loses the lines

// One run repairRun raised: `count` samples of one channel from startFrame on.
struct RepairedRun {
  std::uint32_t startFrame = 0;
  std::uint32_t count = 0;
};
// Every run repaired since resetRepairState, in the order repaired: what
// the scan's curvature summary forgets and which frames a FLAC copy must
// encode again.
extern std::vector<RepairedRun> repairedRuns;

// Zero counters, left channel, no log, no repaired runs: the state before
// a run.
void resetRepairState();

// Zero counters, left channel, no log, the record kept: the state before
// each track of a disc image, whose runs all go into one record for the
// disc's copy.
void resetRepairCounts();

// Moves the runs recorded from index `firstRun` on by `frames`: a track's
// runs, counted from its first frame, counted from the disc's first.
void shiftRepairedRuns(std::size_t firstRun, std::uint32_t frames);

// Gives back the record's memory once its last reader, the FLAC copy, has
// read it: a noise rip makes hundreds of thousands of runs, megabytes that
// would otherwise stand beside the copy's encoders.
void releaseRepairedRuns();

// The amount a dropped sample lies below the waveform.
inline constexpr std::int32_t kDropOffset = 0x4000;

// Logs the run, then raises `count` samples of currentChannel from
// startFrame on by 16384 (wrapping in 16 bits), counts them and records
// the run in repairedRuns (a run of no samples is only logged).
void repairRun(std::uint32_t count, std::uint32_t startFrame);

// The log line for a run, without its end of line.
std::string repairLogLine(std::uint32_t count, int channel, std::uint32_t startFrame);
