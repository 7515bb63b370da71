#include "image/writer.h"

#include <gtest/gtest.h>

TEST(FixedCopyName, CutsTheLastComponentAtItsFirstDotAfterLeadingDots) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"song.wav", "song_fixed.wav"},
      {"my.song.wav", "my_fixed.wav"},
      {"song", "song_fixed.wav"},
      {"take_fixed.wav", "take_fixed_fixed.wav"},
      {"..\\music\\song.wav", "\\music\\song_fixed.wav"},  // '\' is no separator
      {"./song.wav", "./song_fixed.wav"},
      {"../music/song.wav", "../music/song_fixed.wav"},
      {"dir.v2/song.wav", "dir.v2/song_fixed.wav"},
      {"/abs/.hidden.wav", "/abs/hidden_fixed.wav"},
      {"...", "_fixed.wav"},
      {"music/..", "music/_fixed.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(fixedCopyName(c.input), c.output);
  }
}
