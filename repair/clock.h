// Frame numbers as playing time, for the length line and every log line.
#pragma once

#include <cstdint>
#include <string>

struct Clock {
  std::uint32_t minutes;
  float seconds;  // the rest after the whole minutes
};

inline constexpr double kFramesPerSecond = 44100.0;

Clock frameToClock(std::uint32_t frame);

// "M:S.ssssss": minutes without leading zeros, seconds in fixed point with
// six digits after the point ("1:5.000000").
std::string formatClock(Clock clock);
