// The window builders of the detector tests and their fixture's checks.
#include "tests/windows.h"

#include <utility>

#include "repair/repair.h"

Window fromSteps(std::int32_t first, std::initializer_list<std::int32_t> steps) {
  // Braces make this one sample of value `first`, not `first` zeros; n steps then give n + 1
  // samples.
  Window window{first};
  for (std::int32_t step : steps) window.push_back(window.back() + step);
  return window;
}

Window pair(std::int32_t first, std::int32_t into, std::int32_t inside, std::int32_t out) {
  // Seven steps give eight samples: pair(0, -10, 1, 9) is 0, -10, -9 and then five zeros.
  return fromSteps(first, {into, inside, out, 0, 0, 0, 0});
}

Window RunWindows::line(std::int32_t atF, std::int32_t step) const {
  Window w;
  for (std::int32_t k = -3; k <= last(); ++k) w.push_back(atF + step * k);
  return w;
}

Window RunWindows::lowered(Window w) const {
  // Index 3 is x(0), since these windows start at x(-3); `w` must hold at least run_ + 3 samples.
  for (std::uint32_t k = 0; k < run_; ++k) w[3 + k] -= kDropOffset;
  return w;
}

Window RunWindows::withEnds(Window w, std::int32_t u) {
  // The front takes the odd unit, so the two raises always add up to u: for u = 5 they are 3 and
  // 2.
  w.front() += u - u / 2;
  w.back() += u / 2;
  return w;
}

Window RunWindows::bentAt(std::int32_t at, std::int32_t c) const {
  Window w;
  // With run_ 2, level_ 0, at 1 and c 10, the samples stay 0 up to x(1), then go 10, 20, 30 to
  // x(4).
  for (std::int32_t k = -3; k <= last(); ++k) w.push_back(k <= at ? level_ : level_ + c * (k - at));
  return w;
}

void DetectorTest::TearDown() {
  releaseTestImage();
}

std::vector<RepairCall> DetectorTest::callsOf(Outcome outcome, TrackId track, int channel) const {
  const bool mirrors = track == TrackMirrors;
  switch (outcome) {
    case Outcome::Kept:
      return {};
    case Outcome::Repaired:
      return {{run_, kF, channel}};
    case Outcome::RepairedOffMirrors:
      return mirrors ? std::vector<RepairCall>{} : std::vector<RepairCall>{{run_, kF, channel}};
    case Outcome::RepairedOnMirrors:
      return mirrors ? std::vector<RepairCall>{{run_, kF, channel}} : std::vector<RepairCall>{};
    case Outcome::TwoPairs:
      // Each call is count, start frame, channel. The order counts, as the list is compared whole
      // with the recorded calls; here the pairs start at frames 10 and 13, whatever run_ is.
      return {{2, kF, channel}, {2, kF + 3, channel}};
    case Outcome::RunOfFive:
      return {{5, kF, channel}};
  }
  return {};
}

void DetectorTest::expectCase(const DetectorCase& c, TrackId track, int channel) const {
  SCOPED_TRACE(testing::Message() << c.name << (track == TrackMirrors ? ", Mirrors" : ", Lanterns")
                                  << (channel == 1 ? ", right" : ", left"));
  makeTestImage(kFrames, track);
  fillMurmur(kFrames);
  // Written after the murmur, which would otherwise cover it. A firstOffset_ of -3 puts window[0]
  // at frame 7, so that x(0) falls on kF.
  setSamples(channel, static_cast<std::uint32_t>(static_cast<std::int32_t>(kF) + firstOffset_),
             c.window);
  const std::vector<RepairCall> calls = callsOf(c.outcome, track, channel);
  // Copied before the detector runs, then raised only where repairs are due, so a Kept case
  // demands an image unchanged to the byte.
  std::vector<std::uint8_t> expected = imageBytes();
  for (const RepairCall& call : calls) {
    expected = withRunRaised(std::move(expected), channel, call.startFrame, call.count);
  }

  RepairRecorder recorder;
  recorder.state.currentChannel = channel;
  EXPECT_EQ(detect_(testSamples(), recorder.state, kF), c.score);
  EXPECT_EQ(recorder.calls(), calls) << recorder.text();
  EXPECT_EQ(imageBytes(), expected) << "changed beyond the repaired samples";
}

void DetectorTest::expectCases(const std::vector<DetectorCase>& cases,
                               std::initializer_list<TrackId> tracks) const {
  for (const DetectorCase& c : cases) {
    for (TrackId track : tracks) {
      for (int channel : {0, 1}) expectCase(c, track, channel);
    }
  }
}
