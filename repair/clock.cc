#include "repair/clock.h"

#include <bit>
#include <charconv>
#include <cstring>

Clock frameToClock(std::uint32_t frame) {
  // Rounded to single precision first: the minutes and the rest are taken
  // from that rounded value, so the rest is exact.
  const float seconds = static_cast<float>(static_cast<double>(frame) / kFramesPerSecond);
  const std::uint32_t minutes = static_cast<std::uint32_t>(seconds) / 60;
  return {minutes, seconds - 60.0f * static_cast<float>(minutes)};
}

namespace {

// The seconds in millionths, rounded as fixed-point printing rounds the
// float's exact value: to nearest, and a half (16.1171875 is one) to even.
// A float is m * 2^-k with m below 2^24 and, below 2^23 seconds, k at least
// 1, so m * 10^6 fits in 64 bits and the division by 2^k is a shift. False
// for what this does not cover: negative, not finite, or 2^23 seconds and
// more.
bool millionthsOf(float seconds, std::uint64_t& millionths) {
  if (!(seconds >= 0.0f && seconds < 8'388'608.0f)) return false;
  const auto bits = std::bit_cast<std::uint32_t>(seconds);
  const std::uint32_t biased = bits >> 23;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  const std::uint64_t mantissa = biased == 0 ? fraction : fraction | 0x800000u;
  // seconds = mantissa * 2^-shift; below 2^23 seconds the shift is positive.
  const std::uint32_t shift = biased == 0 ? 149 : 150 - biased;
  const std::uint64_t scaled = mantissa * 1'000'000u;
  if (shift >= 64) {
    millionths = 0;  // below 2^-40 seconds: far under half a millionth
    return true;
  }
  const std::uint64_t whole = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  millionths = whole + (rest > half || (rest == half && (whole & 1) != 0) ? 1 : 0);
  return true;
}

}  // namespace

// Each log line carries a clock, and a noisy recording logs hundreds of
// thousands of lines: the seconds are printed from integers, not by the
// general float formatting (formatClockPlain, the reference it is tested
// against, and what writes a value this does not cover).
char* writeClock(char* out, Clock clock) {
  char* const end = out + kClockRoom;
  std::uint64_t millionths = 0;
  if (!millionthsOf(clock.seconds, millionths)) {
    const std::string plain = formatClockPlain(clock);
    std::memcpy(out, plain.data(), plain.size());
    return out + plain.size();
  }
  char* at = std::to_chars(out, end, clock.minutes).ptr;
  *at++ = ':';
  at = std::to_chars(at, end, millionths / 1'000'000).ptr;
  *at++ = '.';
  std::uint64_t digits = millionths % 1'000'000;
  for (int i = 5; i >= 0; --i) {
    at[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  return at + 6;
}

std::string formatClock(Clock clock) {
  char text[kClockRoom];
  return std::string(text, writeClock(text, clock));
}

std::string formatClockPlain(Clock clock) {
  char buffer[64];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, clock.minutes).ptr;
  *end++ = ':';
  end = std::to_chars(end, buffer + sizeof buffer, clock.seconds, std::chars_format::fixed, 6).ptr;
  return std::string(buffer, end);
}
