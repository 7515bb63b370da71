#include "image/audio_image.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ImageBytes, HoldsEveryByteAskedForOrNone) {
  // A whole rip: its last byte is there (the sanitizer build would stop on
  // a short buffer), and so is a buffer for an empty file.
  constexpr std::uint64_t kRip = 92'000'044;
  ImageBytes rip = allocateImageBytes(kRip);
  ASSERT_NE(rip, nullptr);
  rip[0] = 1;
  rip[kRip - 1] = 2;
  EXPECT_EQ(rip[kRip - 1], 2);
  EXPECT_NE(allocateImageBytes(0), nullptr);
  // No size wraps around into a small buffer.
  EXPECT_EQ(allocateImageBytes(UINT64_MAX), nullptr);
}
