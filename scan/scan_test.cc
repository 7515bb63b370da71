#include "scan/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "repair/repair.h"
#include "repair/sample.h"
#include "scan/block_screen.h"
#include "scan/cpu.h"
#include "scan/curvature_summary.h"
#include "scan/fast_walk.h"
#include "scan/plain_pass.h"
#include "scan/scan_progress.h"
#include "tests/test_image.h"
#include "tests/windows.h"

namespace {

// What a pass told its progress, as text: "[" where it began, "s" for a
// spinner turn, "cCELL L/R," for a bar cell with the repair totals, "]\n"
// where it ended.
class RecordedProgress final : public ScanProgress {
 public:
  void passBegins() override { text += "["; }
  void spinnerTurns() override {
    text += "s";
    ++turns;
  }
  void barCellReached(std::uint32_t cell, std::uint32_t left, std::uint32_t right) override {
    text.append("c").append(std::to_string(cell)).append(" ").append(std::to_string(left));
    text.append("/").append(std::to_string(right)).append(",");
    ++cells;
  }
  void passEnds() override { text += "]\n"; }

  // The glyphs a console line would show: a drawing turns the spinner too.
  std::size_t glyphs() const { return turns + cells; }

  std::string text;
  std::size_t turns = 0, cells = 0;
};

// A pass as the tests run it: plain, or screened with the summary given
// (one not taken shows no block quiet).
using PassRunner = void (*)(const ScanPass&, const TrackSamples&, RepairState&, CurvatureSummary&,
                            std::uint32_t&, ScanProgress&);

void plainPass(const ScanPass& pass, const TrackSamples& track, RepairState& repairs,
               CurvatureSummary&, std::uint32_t& lastBarCell, ScanProgress& progress) {
  runPass(pass, track, repairs, lastBarCell, progress);
}

// The first `frames` frames of the test image, as its track.
TrackSamples firstFrames(std::uint32_t frames) {
  TrackSamples track;
  EXPECT_TRUE(trackSamplesOf(testImage(), 0, frames, testTrack(), &track));
  return track;
}

// A detector that records its calls and answers from a script.
std::vector<std::pair<std::uint32_t, int>> visits;
std::uint32_t (*answer)(std::uint32_t frame, int channel) = nullptr;

std::uint32_t recordingDetector(const TrackSamples&, RepairState& repairs, std::uint32_t frame) {
  visits.emplace_back(frame, repairs.currentChannel);
  return answer ? answer(frame, repairs.currentChannel) : 0;
}

std::vector<std::uint32_t> visitedFrames() {
  std::vector<std::uint32_t> frames;
  for (std::size_t i = 0; i < visits.size(); i += 2) {
    EXPECT_EQ(visits[i].first, visits[i + 1].first);
    EXPECT_EQ(visits[i].second, 0);
    EXPECT_EQ(visits[i + 1].second, 1);
    frames.push_back(visits[i].first);
  }
  return frames;
}

// Runs one pass of the recording detector and returns what it told.
RecordedProgress runRecordedPass(ScanPass pass, std::uint32_t frameCount,
                                 std::uint32_t& lastBarCell) {
  visits.clear();
  pass.detect = recordingDetector;
  RecordedProgress progress;
  RepairRecorder recorder;
  runPass(pass, firstFrames(frameCount), recorder.state, lastBarCell, progress);
  return progress;
}

std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t end, std::uint32_t step) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t f = first; f < end; f += step) out.push_back(f);
  return out;
}

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    makeTestImage(200);
    answer = nullptr;
  }
};

}  // namespace

TEST_F(Scan, QuietPassesStepByTheirStride) {
  for (const ScanPass& row : passTable(TrackLanterns)) {
    SCOPED_TRACE(row.stride);
    std::uint32_t lastBarCell = 1;
    runRecordedPass(row, 200, lastBarCell);
    EXPECT_EQ(visitedFrames(), range(3, 200 - row.reach, row.stride));
  }
}

TEST_F(Scan, ActiveFramesAreVisitedOneByOne) {
  // Above the threshold in one channel only is enough; at it is not.
  answer = [](std::uint32_t frame, int channel) -> std::uint32_t {
    if (frame >= 50 && frame < 60 && channel == 1) return 12001;
    return frame >= 100 && frame < 110 ? 12000 : 0;
  };
  std::uint32_t lastBarCell = 1;
  runRecordedPass({nullptr, 12000, 4, 3}, 200, lastBarCell);
  std::vector<std::uint32_t> want = range(3, 52, 4);  // 3 .. 51, where it turns active
  for (std::uint32_t f = 52; f <= 60; ++f) want.push_back(f);
  for (std::uint32_t f : range(64, 197, 4)) want.push_back(f);
  EXPECT_EQ(visitedFrames(), want);
}

TEST_F(Scan, FramesWhoseWindowPassesTheEndAreVisitedButNotJudged) {
  // Every frame active: frames 3 .. 196 are judged, 197 .. 199 would read
  // past frame 199 and are only stepped over.
  answer = [](std::uint32_t, int) -> std::uint32_t { return 99999; };
  std::uint32_t lastBarCell = 1;
  runRecordedPass({nullptr, 12000, 4, 3}, 200, lastBarCell);
  EXPECT_EQ(visitedFrames(), range(3, 197, 1));
  EXPECT_EQ(lastBarCell, 199u * 65 / 200);  // the bar still reaches the end
}

TEST_F(Scan, TinyRecordingsGiveEmptyPasses) {
  for (std::uint32_t frames : {0u, 3u}) {
    makeTestImage(frames);
    visits.clear();
    RecordedProgress progress;
    RepairRecorder recorder;
    runScan(testSamples(), recorder.state, progress);
    EXPECT_EQ(progress.text, "[]\n[]\n[]\n[]\n[]\n");
  }
}

TEST_F(Scan, DeclaredFramesBeyondTheFileAreNotScanned) {
  // A rip's track is the frames the buffer holds; in a checked build any
  // read past them would stop the test.
  makeTestImage(40);
  setSamples(0, 30, {0, 0, 0, -16384, 0, 0, 0});
  testImage().declaredDataSize = 4 * 1'000'000;
  RepairRecorder recorder;
  SilentProgress progress;
  runScan(ripSamplesOf(testImage(), testTrack()), recorder.state, progress);
  EXPECT_EQ(recorder.calls(), (std::vector<RepairCall>{{1, 33, 0}}));
}

namespace {

// A recording with something for every screen: loud noise, a smooth
// waveform with runs of one to five dropped samples in both channels, and
// silence with a few drops, ending in drops whose windows pass the end.
// Stretches of 2048 frames without drops give the smooth and the silent
// parts blocks that are quiet all through, next to ones that are not.
void makeMixedImage(std::uint32_t frames, TrackId track) {
  makeTestImage(frames, track);
  std::uint32_t seed = 12345;
  for (std::uint32_t f = 0; f < frames; ++f) {
    for (int ch = 0; ch < 2; ++ch) {
      std::int32_t v = 0;
      if (f < frames / 3) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::int32_t>(seed >> 16) - 32768;
      } else if (f < 2 * frames / 3) {
        v = static_cast<std::int32_t>(9000.0 * std::sin(f * (0.013 + 0.004 * ch)));
      }
      setSamples(ch, f, {v});
    }
  }
  // Uneven spacing, so that each pass's stride lands on runs of each length at
  // every phase.
  for (std::uint32_t f = frames / 3, k = 0; f + 8 < frames; f += 97 + k % 3, ++k) {
    if (f + 2000 < frames && (f / 2048) % 2 == 1) continue;
    const int ch = static_cast<int>(k % 2);
    for (std::uint32_t i = 0; i < 1 + k % 5; ++i) {
      const std::int32_t sample = readSample(testSamples(), f + i, ch);
      if (sample >= -16384) setSamples(ch, f + i, {sample - 16384});
    }
  }
}

struct PassOutcome {
  std::string progress, log;
  std::vector<std::uint8_t> bytes;
  std::uint32_t left, right, lastBarCell;
};

// With `summary`, the curvature summary is taken first, as runScan takes
// it; after the pass it must still bound every |d2|, say nothing of the
// groups where a repair changed d2, and keep what it had of every other
// group, which a quiet block after a repair still needs.
PassOutcome runOnce(PassRunner run, const ScanPass& pass, std::uint32_t frames, TrackId track,
                    bool withSummary = false) {
  makeMixedImage(frames, track);
  const TrackSamples samples = testSamples();
  CurvatureSummary summary;
  std::vector<std::uint16_t> taken;
  if (withSummary) {
    buildCurvatureSummary(summary, samples);
    taken = summary.largest;
  }
  RepairRecorder recorder;
  std::uint32_t lastBarCell = 1;
  RecordedProgress progress;
  run(pass, samples, recorder.state, summary, lastBarCell, progress);
  PassOutcome o{progress.text,
                recorder.text(),
                imageBytes(),
                recorder.state.leftRepairCount,
                recorder.state.rightRepairCount,
                lastBarCell};
  if (withSummary) {
    EXPECT_TRUE(summary.valid);
    const std::vector<std::uint16_t> kept = summary.largest;
    std::vector<bool> changed(kept.size(), false);
    for (const RepairCall& call : recorder.calls()) {
      for (std::uint32_t t = call.startFrame - 1; t <= call.startFrame + call.count; ++t) {
        EXPECT_EQ(kept[t / kSummaryGroupFrames], 65535) << "frame " << t;
        changed[t / kSummaryGroupFrames] = true;
      }
    }
    for (std::size_t g = 0; g < kept.size(); ++g) {
      if (!changed[g]) {
        EXPECT_EQ(kept[g], taken[g]) << "group " << g << " kept as taken";
      }
    }
    CurvatureSummary again;
    buildCurvatureSummary(again, samples);
    for (std::size_t g = 0; g < kept.size(); ++g) {
      EXPECT_GE(kept[g], again.largest[g]) << "group " << g;
    }
  }
  return o;
}

}  // namespace

TEST(ScreenedPass, DoesExactlyWhatThePlainPassDoes) {
  // The screened pass judges blocks of frames at once and calls a detector
  // only where it might repair; every repair, log line and byte of progress
  // output must be the plain pass's.
  // Both the loops every machine runs and, where the processor has them,
  // the AVX2 ones.
  constexpr std::uint32_t kFrames = 30'011;
  for (bool avx2 : {false, true})
    for (TrackId track : {TrackLanterns, TrackMirrors}) {
      scanMayUseAvx2 = avx2;
      const auto table = passTable(track);
      for (std::size_t p = 0; p < table.size(); ++p) {
        SCOPED_TRACE(testing::Message()
                     << "track " << track << ", pass " << p << ", AVX2 " << avx2);
        const PassOutcome plain = runOnce(plainPass, table[p], kFrames, track);
        EXPECT_GT(plain.left + plain.right, 0u);
        // Without the curvature summary and, as runScan runs it, with it.
        for (bool summary : {false, true}) {
          SCOPED_TRACE(testing::Message() << "summary " << summary);
          const PassOutcome screened = runOnce(runScreenedPass, table[p], kFrames, track, summary);
          EXPECT_EQ(screened.log, plain.log);
          EXPECT_EQ(screened.progress, plain.progress);
          EXPECT_TRUE(screened.bytes == plain.bytes);
          EXPECT_EQ(screened.left, plain.left);
          EXPECT_EQ(screened.right, plain.right);
          EXPECT_EQ(screened.lastBarCell, plain.lastBarCell);
        }
      }
    }
  scanMayUseAvx2 = true;
}

namespace {

// One window of one channel at frame 100, its first sample held before it
// and its last after it, so that nothing else in the channel needs a repair.
struct EdgeWindow {
  const char* name;
  TrackId track;
  std::size_t pass;
  std::vector<std::int32_t> x;  // x(-3) on
  std::uint32_t run;
};

std::vector<RepairCall> repairsOf(PassRunner run, const EdgeWindow& w) {
  constexpr std::uint32_t kFrames = 300;
  makeTestImage(kFrames, w.track);
  for (std::uint32_t f = 0; f < kFrames; ++f)
    setSamples(0, f, {f < 100 ? w.x.front() : w.x.back()});
  setSamples(0, 100 - 3, w.x);
  RepairRecorder recorder;
  std::uint32_t lastBarCell = 1;
  SilentProgress progress;
  CurvatureSummary none;
  run(passTable(w.track)[w.pass], testSamples(), recorder.state, none, lastBarCell, progress);
  return recorder.calls();
}

}  // namespace

TEST(ScreenedPass, CallsTheDetectorOnWindowsRepairedOnlyByItsLastRules) {
  // Each window passes only an accepting rule far from the usual R < S / k:
  // the screen's bounds on R must let the detector see it.
  const EdgeWindow windows[] = {
      {"single drop, S > 113000 and R < 70000",
       TrackLanterns,
       0,
       {-20386, 0, 0, -16384, 16383, 16383, 32767},
       1},
      {"single drop, Mirrors R 57201",
       TrackMirrors,
       0,
       {-30000, 0, 0, -8000, 8384, 8384, 18817},
       1},
      {"single drop, Mirrors R 44601",
       TrackMirrors,
       0,
       {-20000, 0, 0, -8000, 8384, 8384, 16217},
       1},
      {"double drop, Mirrors correction feeds rule 1",
       TrackMirrors,
       1,
       {24000, 12000, 0, -16384, -16384, 0, 0, -15749},
       2},
      {"double drop, Mirrors correction gives R < 10000",
       TrackMirrors,
       1,
       {2000, 1000, 0, -16384, -16384, 0, 0, -16449},
       2},
  };
  for (const EdgeWindow& w : windows) {
    SCOPED_TRACE(w.name);
    const std::vector<RepairCall> plain = repairsOf(plainPass, w);
    ASSERT_NE(std::find(plain.begin(), plain.end(), RepairCall{w.run, 100, 0}), plain.end());
    for (bool avx2 : {false, true}) {
      scanMayUseAvx2 = avx2;
      EXPECT_EQ(repairsOf(runScreenedPass, w), plain) << "AVX2 " << avx2;
    }
    scanMayUseAvx2 = true;
  }
}

namespace {

// Each pass's threshold, stride and reach as the tests know them.
struct PassConstants {
  std::uint32_t threshold, stride, reach;
};
constexpr PassConstants kPassConstants[kPassCount] = {
    {12000, 4, 3}, {16000, 5, 4}, {33000, 5, 5}, {30000, 6, 6}, {12000, 3, 6}};

std::uint32_t judgedThreshold = 0, judgedStride = 0;

}  // namespace

TEST_F(Scan, EachPassStridesAtItsThresholdAndStepsByOneAboveIt) {
  // A score of exactly the threshold at frame 3 moves on by the stride; one
  // more at the frame after moves on by one; from there on the stride again,
  // up to the last frame whose window is held.
  answer = [](std::uint32_t frame, int channel) -> std::uint32_t {
    if (frame == 3) return judgedThreshold;
    if (frame == 3 + judgedStride && channel == 1) return judgedThreshold + 1;
    return 0;
  };
  for (TrackId track : {TrackLanterns, TrackMirrors}) {
    const auto table = passTable(track);
    for (std::size_t p = 0; p < kPassCount; ++p) {
      SCOPED_TRACE(testing::Message() << "track " << track << ", pass " << p);
      const PassConstants& want = kPassConstants[p];
      judgedThreshold = want.threshold;
      judgedStride = want.stride;
      std::uint32_t lastBarCell = 1;
      runRecordedPass(table[p], 60, lastBarCell);
      std::vector<std::uint32_t> frames = {3, 3 + want.stride};
      for (std::uint32_t f = 4 + want.stride; f < 60 - want.reach; f += want.stride) {
        frames.push_back(f);
      }
      EXPECT_EQ(visitedFrames(), frames);
    }
  }
  answer = nullptr;
}

namespace {

// Switches the scan's AVX2 forms (block screens and summary sweep) on or
// off for its lifetime.
class Avx2Use {
 public:
  explicit Avx2Use(bool on) : was_(scanMayUseAvx2) { scanMayUseAvx2 = on; }
  ~Avx2Use() { scanMayUseAvx2 = was_; }
  Avx2Use(const Avx2Use&) = delete;
  Avx2Use& operator=(const Avx2Use&) = delete;

 private:
  bool was_;
};

// The left channel of an image of `frames` frames at `low` up to frame
// `bend` and `low + rise` after it: one second difference of `rise` at
// `bend`, and one of -rise at the frame after.
void makeStepImage(std::uint32_t frames, TrackId track, std::uint32_t bend, std::int32_t low,
                   std::int32_t rise) {
  makeTestImage(frames, track);
  for (std::uint32_t f = 0; f < frames; ++f) setSamples(0, f, {f <= bend ? low : low + rise});
}

struct RealPass {
  RecordedProgress progress;
  std::vector<RepairCall> calls;
};

RealPass runRealPass(PassRunner run, const ScanPass& pass, std::uint32_t frames) {
  RepairRecorder recorder;
  std::uint32_t lastBarCell = 1;
  RealPass result;
  CurvatureSummary none;
  run(pass, firstFrames(frames), recorder.state, none, lastBarCell, result.progress);
  result.calls = recorder.calls();
  return result;
}

}  // namespace

TEST(ScreenedPass, ScoreAtTheThresholdStridesOnRealSamples) {
  // 10020 frames, every bar cell drawn once (65 glyphs). Frame v, the last
  // visited before 10000 on the stride from 3, scores h through one second
  // difference at the last term of its score, d2(v + to); no earlier visited
  // frame sees it. At h = threshold the scan strides past 10000; at
  // threshold + 1 it steps by one through 10000, whose spinner turn adds a
  // glyph.
  struct Probe {
    std::uint32_t lastQuiet;  // v
    std::int32_t scoreTo;
  };
  const Probe probes[kPassCount] = {{9999, 2}, {9998, 3}, {9998, 4}, {9999, 5}, {9999, 1}};
  for (bool avx2 : {false, true}) {
    const Avx2Use screens(avx2);
    for (TrackId track : {TrackLanterns, TrackMirrors}) {
      const auto table = passTable(track);
      for (std::size_t p = 0; p < kPassCount; ++p) {
        const auto threshold = static_cast<std::int32_t>(kPassConstants[p].threshold);
        for (std::int32_t h : {threshold, threshold + 1}) {
          SCOPED_TRACE(testing::Message()
                       << "AVX2 " << avx2 << ", track " << track << ", pass " << p << ", h " << h);
          const auto bend = probes[p].lastQuiet + static_cast<std::uint32_t>(probes[p].scoreTo);
          const std::size_t want = h > threshold ? 66 : 65;
          for (auto run : {plainPass, runScreenedPass}) {
            makeStepImage(10'020, track, bend, -h / 2, h);
            const RealPass result = runRealPass(run, table[p], 10'020);
            EXPECT_EQ(result.progress.glyphs(), want);
            EXPECT_TRUE(result.calls.empty());
          }
        }
      }
    }
  }
}

TEST(ScreenedPass, FrameScoringTheThresholdAfterARepairStrides) {
  // Pass 0 on level 0: a drop at 9998 makes 9995 .. 9997 busy and is
  // repaired at 9998. Judged again, 9999 then scores exactly 12000 from a
  // step of 12000 after frame 10001 (d2(10001) = 12000, d2(10002) lies
  // outside its window), so the scan strides to 10003 and frame 10000 gets
  // no spinner turn: 65 glyphs, one repair. A step of 12001 makes 9999 busy
  // and 10000 visited: 66.
  for (bool avx2 : {false, true}) {
    const Avx2Use screens(avx2);
    for (std::int32_t h : {12000, 12001}) {
      SCOPED_TRACE(testing::Message() << "AVX2 " << avx2 << ", step " << h);
      for (auto run : {plainPass, runScreenedPass}) {
        makeStepImage(10'020, TrackLanterns, 10'001, 0, h);
        setSamples(0, 9998, {-16384});
        const RealPass result = runRealPass(run, passTable(TrackLanterns)[0], 10'020);
        EXPECT_EQ(result.progress.glyphs(), h > 12000 ? 66u : 65u);
        EXPECT_EQ(result.calls, (std::vector<RepairCall>{{1, 9998, 0}}));
      }
    }
  }
}

TEST(ScreenedPass, SpinnerTurnsOnAFrameVisitedPastTheJudgedOnes) {
  // Pass 4 (stride 3, reach 6) over 10006 frames judges frames below 10000.
  // Frame 9999 is on the stride from 3; a step of 20000 after frame 10000
  // makes it busy (|d2(1)| = 20000), so the scan visits 10000 unjudged and
  // turns the spinner there: 66 glyphs instead of 65.
  for (bool avx2 : {false, true}) {
    const Avx2Use screens(avx2);
    for (TrackId track : {TrackLanterns, TrackMirrors}) {
      for (std::int32_t rise : {0, 20000}) {
        SCOPED_TRACE(testing::Message()
                     << "AVX2 " << avx2 << ", track " << track << ", rise " << rise);
        for (auto run : {plainPass, runScreenedPass}) {
          makeStepImage(10'006, track, 10'000, -rise / 2, rise);
          const RealPass result = runRealPass(run, passTable(track)[4], 10'006);
          EXPECT_EQ(result.progress.glyphs(), rise > 0 ? 66u : 65u);
        }
      }
    }
  }
}

TEST(ScreenedPass, RepairsEveryWindowOfTheDetectorTablesAsTheDetectorDoes) {
  // Each window of each detector's tables sits at frame 3, the first frame
  // every pass visits, held flat before and after, in one channel. The
  // screened pass must make the detector's own repairs there first (it may
  // find more later in the window's tail, as the plain pass does), with and
  // without AVX2; a screen tighter than its detector skips some window.
  constexpr std::uint32_t kFrames = 160, kF = 3;
  const DetectorWindows tables[] = {singleDropWindows(),      doubleDropWindows(),
                                    tripleDropWindows(),      quadrupleDropWindows(),
                                    lanternsDefectsWindows(), mirrorsDefectsWindows()};
  const auto place = [](const DetectorWindows& table, const Window& w, TrackId track, int channel) {
    makeTestImage(kFrames, track);
    const auto at = static_cast<std::uint32_t>(static_cast<std::int32_t>(kF) + table.firstOffset);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
      setSamples(channel, f, {f < at ? w.front() : w.back()});
      setSamples(1 - channel, f, {1234});
    }
    setSamples(channel, at, w);
  };
  std::size_t repaired = 0;
  for (const DetectorWindows& table : tables) {
    for (TrackId track : table.tracks) {
      const ScanPass pass = passTable(track)[table.pass];
      for (std::size_t i = 0; i < table.windows.size(); ++i) {
        for (int channel : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "pass " << table.pass << ", track " << track
                                          << ", window " << i << ", channel " << channel);
          place(table, table.windows[i], track, channel);
          RepairRecorder direct;
          direct.state.currentChannel = channel;
          pass.detect(testSamples(), direct.state, kF);
          const std::vector<RepairCall> want = direct.calls();
          repaired += !want.empty();

          place(table, table.windows[i], track, channel);
          const RealPass plain = runRealPass(plainPass, pass, kFrames);
          for (bool avx2 : {false, true}) {
            const Avx2Use screens(avx2);
            place(table, table.windows[i], track, channel);
            const RealPass screened = runRealPass(runScreenedPass, pass, kFrames);
            ASSERT_GE(screened.calls.size(), want.size()) << "AVX2 " << avx2;
            EXPECT_EQ(std::vector<RepairCall>(
                          screened.calls.begin(),
                          screened.calls.begin() + static_cast<std::ptrdiff_t>(want.size())),
                      want)
                << "AVX2 " << avx2;
            if (want.empty()) {
              for (const RepairCall& call : screened.calls) EXPECT_NE(call.startFrame, kF);
            }
            EXPECT_EQ(screened.calls, plain.calls) << "AVX2 " << avx2;
            EXPECT_EQ(screened.progress.text, plain.progress.text) << "AVX2 " << avx2;
          }
        }
      }
    }
  }
  EXPECT_GT(repaired, 200u);
}

TEST(ScreenedPass, QuietTestsSeeEveryCurvatureOfTheirBlockAndGroup) {
  // Pass 4 over 10020 frames, the right channel flat at 0 but for a rise
  // at frame b: d2(b) = 11000 and d2(b+1) = d2(b+2) = -5500. Only frame b
  // scores above 12000 (16500); b is on the stride from 3, so the scan steps
  // to b+1 (11000) and on from there by 3, through frame 10000: 65 drawings
  // and that frame's spinner turn. The block's and a group's quiet tests
  // must see the 11000: b = 24 puts it in the last lane of a vector, b = 51
  // in a group's last vector but one.
  for (bool avx2 : {false, true}) {
    const Avx2Use screens(avx2);
    for (TrackId track : {TrackLanterns, TrackMirrors}) {
      for (std::uint32_t b : {24u, 51u}) {
        SCOPED_TRACE(testing::Message() << "AVX2 " << avx2 << ", track " << track << ", b " << b);
        for (auto run : {plainPass, runScreenedPass}) {
          makeTestImage(10'020, track);
          setSamples(1, b + 1, {11000});
          for (std::uint32_t f = b + 2; f < 10'020; ++f) setSamples(1, f, {16500});
          const RealPass result = runRealPass(run, passTable(track)[4], 10'020);
          EXPECT_EQ(result.progress.glyphs(), 66u);
          EXPECT_TRUE(result.calls.empty());
        }
      }
    }
  }
}

TEST(DiscTrackScan, IsTheScanOfItsOwnRip) {
  // The mixed recording scanned as a rip, then as a track of a disc that
  // holds it from frame 1000 on between loud noise with drops of its own:
  // the same log lines and progress (the track's own frames), the same
  // samples raised in the disc's buffer and nothing around them, and the
  // runs recorded counted from the disc's first frame.
  constexpr std::uint32_t kFrames = 30'011, kFirst = 1000, kDiscFrames = kFrames + 2 * kFirst;
  for (bool avx2 : {false, true}) {
    const Avx2Use screens(avx2);
    for (TrackId track : {TrackLanterns, TrackMirrors}) {
      SCOPED_TRACE(testing::Message() << "AVX2 " << avx2 << ", track " << track);
      makeMixedImage(kFrames, track);
      const std::vector<std::uint8_t> rip = imageBytes();
      RepairRecorder ripRepairs;
      RecordedProgress ripProgress;
      runScan(testSamples(), ripRepairs.state, ripProgress);
      const std::vector<std::uint8_t> repairedRip = imageBytes();
      ASSERT_FALSE(ripRepairs.record.runs.empty());

      makeMixedImage(kDiscFrames, TrackNone);
      std::uint8_t* const trackBytes = testImage().bytes.get() + kSampleBase + 4 * kFirst;
      std::memcpy(trackBytes, rip.data() + kSampleBase, 4 * kFrames);
      std::vector<std::uint8_t> want = imageBytes();
      std::memcpy(want.data() + kSampleBase + 4 * kFirst, repairedRip.data() + kSampleBase,
                  4 * kFrames);
      TrackSamples samples;
      ASSERT_TRUE(trackSamplesOf(testImage(), kFirst, kFrames, track, &samples));
      RepairRecorder discRepairs;
      RecordedProgress discProgress;
      runScan(samples, discRepairs.state, discProgress);

      EXPECT_EQ(discRepairs.text(), ripRepairs.text());
      EXPECT_EQ(discProgress.text, ripProgress.text);
      EXPECT_TRUE(imageBytes() == want);
      ASSERT_EQ(discRepairs.record.runs.size(), ripRepairs.record.runs.size());
      for (std::size_t i = 0; i < ripRepairs.record.runs.size(); ++i) {
        EXPECT_EQ(discRepairs.record.runs[i].startFrame,
                  ripRepairs.record.runs[i].startFrame + kFirst);
        EXPECT_EQ(discRepairs.record.runs[i].count, ripRepairs.record.runs[i].count);
      }
    }
  }
}
