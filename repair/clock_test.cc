#include "repair/clock.h"

#include <gtest/gtest.h>

TEST(FrameToClock, FormatsMinutesAndSixDigitSeconds) {
  const struct {
    std::uint32_t frame;
    const char* text;
  } cases[] = {
      {0, "0:0.000000"},           {2'866'500, "1:5.000000"},  // no leading zero in the seconds
      {3'307'500, "1:15.000000"},  {5'883'456, "2:13.411697"},
      {20'000'000, "7:33.514740"},  // the length of an 80,000,044-byte rip
      {23'000'000, "8:41.541931"},  // the length of a 92,000,044-byte rip
      {2'645'999, "0:59.999977"},  {UINT32_MAX, "1623:11.546875"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(formatClock(frameToClock(c.frame)), c.text);
  }
}

// writeClock prints the seconds from integers; the standard library's
// float formatting is the rule. Every frame of the first two minutes, and
// the rest of a 32-bit frame count in steps, where the floats are coarse
// and halves (16.1171875) common.
TEST(FrameToClock, FastTextEqualsPlainFormatting) {
  auto check = [](std::uint32_t frame) {
    const Clock clock = frameToClock(frame);
    char text[kClockRoom];
    const std::string fast(text, writeClock(text, clock));
    if (fast != formatClockPlain(clock)) {
      ADD_FAILURE() << "frame " << frame << ": " << fast << " vs " << formatClockPlain(clock);
      return false;
    }
    return true;
  };
  for (std::uint32_t frame = 0; frame < 2 * 60 * kCdSampleRate; ++frame) {
    if (!check(frame)) return;
  }
  for (std::uint64_t frame = 2 * 60 * kCdSampleRate; frame <= UINT32_MAX; frame += 997) {
    if (!check(static_cast<std::uint32_t>(frame))) return;
  }
  // What frameToClock never gives is printed the plain way.
  for (const float seconds : {-1.0f, 1e30f, 8388608.0f, 1e-45f, 0.0000005f, 59.9999995f}) {
    const Clock clock{3, seconds};
    char text[kClockRoom];
    EXPECT_EQ(std::string(text, writeClock(text, clock)), formatClockPlain(clock)) << seconds;
  }
}
