#include "repair/repair.h"

#include <string>

#include "repair/clock.h"
#include "repair/sample.h"

int currentChannel = 0;
std::uint32_t leftRepairCount = 0;
std::uint32_t rightRepairCount = 0;
std::ostream* repairLog = nullptr;

void resetRepairState() {
  currentChannel = 0;
  leftRepairCount = 0;
  rightRepairCount = 0;
  repairLog = nullptr;
}

std::string repairLogLine(std::uint32_t count, int channel, std::uint32_t startFrame) {
  // "left  " has two spaces so that both channel names have the same width.
  std::string line = std::to_string(count);
  line += channel == 1 ? " suspicious sample(s) in right channel at "
                       : " suspicious sample(s) in left  channel at ";
  line += formatClock(frameToClock(startFrame));
  line += ", frame ";
  line += std::to_string(startFrame);
  return line;
}

void repairRun(std::uint32_t count, std::uint32_t startFrame) {
  if (repairLog != nullptr) *repairLog << repairLogLine(count, currentChannel, startFrame) << '\n';
  std::uint32_t& counter = currentChannel == 1 ? rightRepairCount : leftRepairCount;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t frame = startFrame + i;
    writeSample(frame, currentChannel, readSample(frame, currentChannel) + kDropOffset);
    ++counter;
  }
}
