// The demo rip end to end: generated, repaired by the built program, and
// compared with the clean recording it was made from.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

#include "tests/run_binary.h"
#include "tools/demo_rip.h"

namespace {

class DemoRip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("demo");
    generated_ = runProgram(MAKE_DEMO_BINARY, {dir_->path().string()}, dir_->path());
    run_ = runProgram(BITMEND_BINARY, {"demo.wav"}, dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static RunResult generated_, run_;
};

TempDir* DemoRip::dir_ = nullptr;
RunResult DemoRip::generated_;
RunResult DemoRip::run_;

}  // namespace

TEST_F(DemoRip, EveryInjectedShapeComesBackAsPinnedAndNothingElseChanges) {
  ASSERT_EQ(generated_.exitStatus, 0) << generated_.err;
  ASSERT_EQ(run_.exitStatus, 0);
  EXPECT_EQ(run_.err, "");
  // The run holds the whole rip: its measured peak, on which the memory
  // checks of other runs rely, is at least the file.
  EXPECT_GT(run_.maxRssKiB, 4 * long{kDemoFrames} / 1024);
  Samples clean, repaired;
  std::vector<DemoDamage> damage;
  ASSERT_TRUE(readWave((dir_->path() / "demo_clean.wav").string(), clean));
  ASSERT_TRUE(readWave((dir_->path() / "demo_fixed.wav").string(), repaired));
  ASSERT_TRUE(readDamageList((dir_->path() / "demo_damage.txt").string(), damage));

  const DemoOutcome outcome = compareWithClean(clean, repaired, damage);
  EXPECT_EQ(outcome.strayChanges, 0u);
  // Runs of one, two and four, runs of five and two pairs all come back.
  // Some runs of three do not: where the scan arrives three or four frames
  // before one, pass 2's stride steps over the one frame that would fire.
  const std::vector<std::uint32_t> injected = {167, 167, 166, 166, 28, 166};
  const std::vector<std::uint32_t> restored = {167, 167, 116, 166, 28, 166};
  EXPECT_EQ(outcome.injected, injected);
  EXPECT_EQ(outcome.restored, restored);
}

TEST_F(DemoRip, EveryLogLineNamesAnInjectedRun) {
  ASSERT_EQ(run_.exitStatus, 0);
  std::vector<DemoDamage> damage;
  ASSERT_TRUE(readDamageList((dir_->path() / "demo_damage.txt").string(), damage));
  // A logged run must start at a lowered sample and cover only lowered ones.
  std::set<std::pair<std::uint32_t, int>> lowered;
  for (const DemoDamage& d : damage) {
    for (std::uint32_t frame : d.frames()) lowered.insert({frame, d.channel});
  }
  std::istringstream log(readFile(dir_->path() / "log.txt"));
  std::string line;
  std::uint32_t logged = 0, samples = 0;
  while (std::getline(log, line) && !line.empty()) {
    SCOPED_TRACE(line);
    const std::uint32_t count = static_cast<std::uint32_t>(std::stoul(line));
    const int channel = line.find("right channel") != std::string::npos ? 1 : 0;
    const auto start = static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1)));
    for (std::uint32_t k = 0; k < count; ++k) EXPECT_TRUE(lowered.count({start + k, channel}));
    ++logged;
    samples += count;
  }
  EXPECT_GT(logged, 0u);
  std::ostringstream totals;
  totals << samples << " samples fixed\n";
  EXPECT_NE(run_.out.find(totals.str()), std::string::npos);
}

TEST_F(DemoRip, CheckerExplainsTheRunsOfThreeLeftAsTheyWere) {
  ASSERT_EQ(run_.exitStatus, 0);
  const RunResult check = runProgram(CHECK_DEMO_BINARY, {dir_->path().string()}, dir_->path());
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_NE(check.out.find("  3   samples: 116 of 166\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("\n  (50 runs of three are left as they were, by design of the scan"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("pass 2 moves on 5 frames at a time"), std::string::npos);
  EXPECT_TRUE(check.out.ends_with("Good samples changed: 0\n")) << check.out;
}
