// Windows of samples for the detector tests, built from steps, lines and
// bends rather than written out sample by sample, and the shape every
// detector's table of cases has: a window, the score the detector returns
// on it, and the outcome, checked by one fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "tests/test_image.h"

// Consecutive samples of one channel, the first one at the window's first
// offset.
using Window = std::vector<std::int32_t>;

// `first` and then the samples its steps lead to, one step a frame: in the
// pair windows x(-1) and the steps d(-1) .. d(5).
Window fromSteps(std::int32_t first, std::initializer_list<std::int32_t> steps);

// A first pair given by its three steps, then a flat tail: x(-1) .. x(6).
Window pair(std::int32_t first, std::int32_t into, std::int32_t inside, std::int32_t out);

// The windows x(-3) .. x(run + 2) of a pass that looks for a run of `run`
// lowered samples x(0) .. x(run - 1), with three samples either side.
class RunWindows {
 public:
  // `level` is the level the plainest damage sits on.
  constexpr RunWindows(std::uint32_t run, std::int32_t level) : run_(run), level_(level) {}

  // x(k) = atF + step * k.
  Window line(std::int32_t atF, std::int32_t step) const;

  // The suspects x(0) .. x(run - 1) lowered by 16384: the damage the pass
  // looks for.
  Window lowered(Window w) const;

  // x(-3) and x(run + 2) raised so that |d2(-2)| + |d2(run + 1)| grows by u on
  // a level window.
  static Window withEnds(Window w, std::int32_t u);

  // Level up to x(at), then a line of slope c: one curvature of c, at offset
  // `at`.
  Window bentAt(std::int32_t at, std::int32_t c) const;

 private:
  std::int32_t last() const { return static_cast<std::int32_t>(run_) + 2; }

  std::uint32_t run_;
  std::int32_t level_;
};

// Every window of a detector's tables of cases, with the pass that runs the
// detector and the tracks it is judged on, so that the scan's screens can
// be held to what the detector does on each (defined beside each
// detector's tests).
struct DetectorWindows {
  std::size_t pass;
  std::int32_t firstOffset;  // window[0] is x(firstOffset)
  std::vector<TrackId> tracks;
  std::vector<Window> windows;
};
DetectorWindows singleDropWindows();
DetectorWindows doubleDropWindows();
DetectorWindows tripleDropWindows();
DetectorWindows quadrupleDropWindows();
DetectorWindows lanternsDefectsWindows();
DetectorWindows mirrorsDefectsWindows();

// What a detector does with a window at frame f of one channel. "Its run"
// is the run the detector repairs from f (one to four samples for the run
// detectors, the first pair for the two track detectors).
enum class Outcome {
  Kept,                // no repair, on any track
  Repaired,            // its run, on every track
  RepairedOffMirrors,  // its run, on every track but Keep Watch Of Mirrors (its veto)
  RepairedOnMirrors,   // its run, on Keep Watch Of Mirrors only (its own rule)
  TwoPairs,            // the pairs from f and from f + 3
  RunOfFive,           // five samples from f
};

// One row of a detector's table of cases.
struct DetectorCase {
  std::string name;
  Window window;  // from x(firstOffset) on
  std::uint32_t score;
  Outcome outcome;
};

using DetectorFunction = std::uint32_t (*)(const TrackSamples& track, RepairState& repairs,
                                           std::uint32_t frame);

// The fixture of the detector tests: the case's window at frame f = 10 of
// a 40-frame image, over a murmur in both channels so that a stray read or
// write shows; the detector run there with the channel current; the score,
// the repair calls and every byte of the image checked.
class DetectorTest : public ::testing::Test {
 public:
  static constexpr std::uint32_t kFrames = 40;
  static constexpr std::uint32_t kF = 10;

 protected:
  // `run` samples from f make its run; its windows start at x(firstOffset).
  DetectorTest(DetectorFunction detect, std::uint32_t run, std::int32_t firstOffset)
      : detect_(detect), run_(run), firstOffset_(firstOffset) {}
  void TearDown() override;

  // The repair calls `outcome` means on `track` in `channel`.
  std::vector<RepairCall> callsOf(Outcome outcome, TrackId track, int channel) const;

  void expectCase(const DetectorCase& c, TrackId track, int channel) const;
  // Every case on each of `tracks`, in both channels.
  void expectCases(const std::vector<DetectorCase>& cases,
                   std::initializer_list<TrackId> tracks) const;

 private:
  DetectorFunction detect_;
  std::uint32_t run_;
  std::int32_t firstOffset_;
};
