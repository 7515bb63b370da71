/*
 * Runs isCueSheetName over a table of names varying in case, directory, stem and ending.
 */
#include "app/plan.h"

#include <gtest/gtest.h>

TEST(DiscNames, ACueSheetIsANameEndingInDotCueInAnyCase) {
  const struct {
    const char* name;
    // False for a bare ".cue" too: a stem must come before the ending.
    bool sheet;
  } cases[] = {
      {"disc.cue", true},     {"Disc.CUE", true}, {"dir/a.Cue", true},     {"a b.cUe", true},
      {".cue", false},        {"cue", false},     {"disc.cue.wav", false}, {"disc.cux", false},
      {"disc.c\x05e", false}, {"disccue", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCueSheetName(c.name), c.sheet) << c.name;
}
