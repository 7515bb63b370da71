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
