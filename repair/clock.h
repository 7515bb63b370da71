// Frame numbers as playing time, for the length line and every log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/cd_format.h"

struct Clock {
  std::uint32_t minutes;
  float seconds;  // the rest after the whole minutes
};

inline constexpr double kFramesPerSecond = kCdSampleRate;

Clock frameToClock(std::uint32_t frame);

// "M:S.ssssss": minutes without leading zeros, seconds in fixed point with
// six digits after the point ("1:5.000000").
std::string formatClock(Clock clock);

// The same text written at `out`, which has room for kClockRoom bytes (any float
// fits; the longest clock of a frame, "1623:11.546875", has 14); returns its end.
inline constexpr std::size_t kClockRoom = 64;
char* writeClock(char* out, Clock clock);

// The same text by the standard library's fixed-point float formatting:
// the plain statement writeClock must agree with.
std::string formatClockPlain(Clock clock);
