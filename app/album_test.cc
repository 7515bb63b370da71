// The album's plan over names alone: which named file is taken as a rip's
// copy, and which rip is refused, whatever order the names come in.
#include "app/album.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A plan written short: "run", "copy of N", or the refusal's text.
std::vector<std::string> plansOf(const std::vector<std::string>& names,
                                 const std::set<std::pair<std::string, std::string>>& copies,
                                 std::vector<std::pair<std::string, std::string>>* asked) {
  std::vector<std::string> shown;
  const auto isEarlierCopy = [&](const std::string& rip, const std::string& copy) {
    asked->emplace_back(rip, copy);
    return copies.count({rip, copy}) > 0;
  };
  for (const AlbumPlan& plan : planAlbum(names, isEarlierCopy)) {
    shown.push_back(plan.copyOf >= 0       ? "copy of " + std::to_string(plan.copyOf)
                    : plan.refusal.empty() ? "run"
                                           : plan.refusal);
  }
  return shown;
}

}  // namespace

TEST(AlbumPlan, AFileInACopysPlaceIsTheCopyOnlyWhenItHoldsOne) {
  // No name here exists: each plans a WAVE copy.
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::set<std::pair<std::string, std::string>> copies;  // (rip, copy) that hold
    std::vector<std::string> want;
  } cases[] = {
      {"a copy after its rip",
       {"a.wav", "a_fixed.wav"},
       {{"a.wav", "a_fixed.wav"}},
       {"run", "copy of 0"}},
      {"a copy before its rip",
       {"a_fixed.wav", "a.wav"},
       {{"a.wav", "a_fixed.wav"}},
       {"copy of 1", "run"}},
      {"a rip in the copy's place",
       {"a.wav", "a_fixed.wav"},
       {},
       {"Rip a.wav refused: its copy a_fixed.wav would replace the named rip a_fixed.wav!", "run"}},
      {"the rip named twice",
       {"a.wav", "./a.wav", "a_fixed.wav"},
       {{"a.wav", "a_fixed.wav"}, {"./a.wav", "a_fixed.wav"}},
       {"run", "Rip ./a.wav refused: its copy ./a_fixed.wav would replace the copy of a.wav!",
        "copy of 0"}},
      // a.raw's copy is a_fixed.wav too: a.wav may not replace it.
      {"another rip's copy",
       {"a.wav", "a.raw", "a_fixed.wav"},
       {{"a.raw", "a_fixed.wav"}},
       {"Rip a.wav refused: its copy a_fixed.wav would replace the named rip a_fixed.wav!", "run",
        "copy of 1"}},
      // a_fixed's copy has the name a_fixed.wav's would have, but a copy
      // writes nothing.
      {"a rip whose copy a copy would have",
       {"a.wav", "a_fixed.wav", "a_fixed"},
       {{"a.wav", "a_fixed.wav"}},
       {"run", "copy of 0", "run"}},
      // What an older run that repaired its copies again left.
      {"a copy of a copy",
       {"a_fixed_fixed.wav", "a_fixed.wav", "a.wav"},
       {{"a.wav", "a_fixed.wav"}, {"a_fixed.wav", "a_fixed_fixed.wav"}},
       {"copy of 1", "copy of 2", "run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> asked;
    EXPECT_EQ(plansOf(c.names, c.copies, &asked), c.want);
  }
}

TEST(AlbumPlan, OnlyAFileInANamedRipsCopysPlaceIsCompared) {
  std::vector<std::pair<std::string, std::string>> asked;
  EXPECT_EQ(plansOf({"a.wav", "b.wav", "a_fixed.flac", "c_fixed.wav"}, {}, &asked),
            (std::vector<std::string>{"run", "run", "run", "run"}));
  EXPECT_TRUE(asked.empty());
  plansOf({"b.wav", "a_fixed.wav", "a.wav"}, {}, &asked);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"a.wav", "a_fixed.wav"}}));
}
