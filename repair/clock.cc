#include "repair/clock.h"

#include <charconv>

Clock frameToClock(std::uint32_t frame) {
  // Rounded to single precision first: the minutes and the rest are taken
  // from that rounded value, so the rest is exact.
  const float seconds = static_cast<float>(static_cast<double>(frame) / kFramesPerSecond);
  const std::uint32_t minutes = static_cast<std::uint32_t>(seconds) / 60;
  return {minutes, seconds - 60.0f * static_cast<float>(minutes)};
}

std::string formatClock(Clock clock) {
  char buffer[64];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, clock.minutes).ptr;
  *end++ = ':';
  end = std::to_chars(end, buffer + sizeof buffer, clock.seconds, std::chars_format::fixed, 6).ptr;
  return std::string(buffer, end);
}
