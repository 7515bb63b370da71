#include "repair/repair.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "repair/clock.h"
#include "repair/sample.h"

namespace {

// Room for the runs of a damaged rip (the demo recording has about a
// thousand) before the record grows: 32 KiB.
constexpr std::size_t kRepairedRunsRoom = 4096;

}  // namespace

RepairRecord::RepairRecord() {
  runs.reserve(kRepairedRunsRoom);
}

namespace {

// The longest line: a 10-digit count and frame and a clock of at most 14
// characters ("1623:11.546875", the last frame's time), 84 in all; the
// clock is given the room writeClock asks for.
constexpr std::size_t kLogLineRoom = 64 + kClockRoom;

// Writes the log line for a run into `out` (kLogLineRoom bytes) without its
// end of line and returns its length. Plain copies and std::to_chars, so
// that a run that repairs much does not pay for string building per line.
std::size_t formatRepairLogLine(char* out, std::uint32_t count, int channel,
                                std::uint32_t startFrame) {
  char* const end = out + kLogLineRoom;
  char* at = std::to_chars(out, end, count).ptr;
  // "left  " has two spaces so that both channel names have the same width.
  const std::string_view text = channel == 1 ? " suspicious sample(s) in right channel at "
                                             : " suspicious sample(s) in left  channel at ";
  at = std::copy(text.begin(), text.end(), at);
  at = writeClock(at, frameToClock(startFrame));
  constexpr std::string_view kFrame = ", frame ";
  at = std::copy(kFrame.begin(), kFrame.end(), at);
  at = std::to_chars(at, end, startFrame).ptr;
  return static_cast<std::size_t>(at - out);
}

}  // namespace

std::string repairLogLine(std::uint32_t count, int channel, std::uint32_t startFrame) {
  char line[kLogLineRoom];
  return std::string(line, formatRepairLogLine(line, count, channel, startFrame));
}

void repairRun(const TrackSamples& track, RepairState& state, std::uint32_t count,
               std::uint32_t startFrame) {
  const int channel = state.currentChannel;
  if (state.repairLog != nullptr) {
    char line[kLogLineRoom];
    std::size_t length = formatRepairLogLine(line, count, channel, startFrame);
    line[length++] = '\n';
    state.repairLog->write(line, static_cast<std::streamsize>(length));
  }
  std::uint32_t& counter = channel == 1 ? state.rightRepairCount : state.leftRepairCount;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t frame = startFrame + i;
    writeSample(track, frame, channel, readSample(track, frame, channel) + kDropOffset);
    ++counter;
  }
  // A run of no samples touched nothing a reader of the record must redo.
  if (count != 0) state.record->runs.push_back({track.firstFrame + startFrame, count});
}
