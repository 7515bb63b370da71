// The window a detector judges, read once: x(k), the sample of frame f+k in
// one channel of the track it is handed, for k from First to Last, with the differences its
// rule table is written in. The run detectors' window (RunWindow) adds the
// score S, the run raised by 16384 (the primed terms of their tables) and
// the repaired score R. The offsets are constants at every call and the
// loops over them are unrolled outright, so that the window is held in
// registers and each difference is a subtraction or two: left as an array
// in memory, it is taken through the stack in vectors, at twice the cost of
// a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "repair/repair.h"
#include "repair/sample.h"

template <int First, int Last>
class SampleWindow {
  static_assert(First <= 0 && 0 <= Last);

 public:
  // Reads x(First) .. x(readThrough); a detector whose first rules look
  // only at the near samples reads the rest with readOnFrom once they
  // passed, since most windows fail there.
  SampleWindow(const TrackSamples& track, int channel, std::uint32_t f, int readThrough = Last)
      : track_(track), frame_(f), channel_(channel) {
    readOnFrom(First, readThrough);
  }

  // Reads x(from) .. x(to).
  void readOnFrom(int from, int to = Last) {
#pragma GCC unroll 16
    for (int k = from; k <= to; ++k) {
      x_[k - First] = readSample(track_, frame_ + static_cast<std::uint32_t>(k), channel_);
    }
  }

  std::int32_t x(int k) const {
    return x_[k - First];
  }
  // The step from x(k) to x(k+1).
  std::int32_t d1(int k) const {
    return x(k + 1) - x(k);
  }
  // The bend at x(k): x(k-1) - 2x(k) + x(k+1).
  std::int32_t d2(int k) const {
    return x(k - 1) - 2 * x(k) + x(k + 1);
  }
  // |d2(from)| + ... + |d2(to)|.
  std::int32_t curvature(int from, int to) const {
    std::int32_t sum = 0;
#pragma GCC unroll 16
    for (int k = from; k <= to; ++k) sum += std::abs(d2(k));
    return sum;
  }

 private:
  const TrackSamples& track_;
  std::uint32_t frame_;
  int channel_;
  std::int32_t x_[static_cast<std::size_t>(Last - First + 1)]{};
};

// The window of a detector of a run of Run samples, x(0) .. x(Run-1), lying
// 16384 below the waveform: three samples either side, x(-3) .. x(Run+2).
template <int Run>
class RunWindow : public SampleWindow<-3, Run + 2> {
  using Samples = SampleWindow<-3, Run + 2>;

 public:
  RunWindow(const TrackSamples& track, int channel, std::uint32_t f) : Samples(track, channel, f) {}

  using Samples::curvature;
  using Samples::d1;
  using Samples::d2;
  using Samples::x;

  // S: the bends of the whole window, |d2(-2)| + ... + |d2(Run+1)|.
  std::int32_t score() const { return curvature(-2, Run + 1); }

  // Whether every sample of the run is below 16384, so that raising it
  // keeps it within 16 bits: what the repair writes is then exactly the
  // raised sample the rules judge.
  bool runHasRoom() const {
    bool room = true;
#pragma GCC unroll 16
    for (int k = 0; k < Run; ++k) room = room && x(k) < 16384;
    return room;
  }

  // The primed terms: d1(k) and d2(k) with the run raised by 16384.
  // The differences are the unprimed ones plus what the raise adds to them,
  // a constant for each k, so that the score's terms serve R as well.
  static constexpr std::int32_t raise(int k) {
    return k >= 0 && k < Run ? kDropOffset : 0;
  }
  std::int32_t raisedX(int k) const {
    return x(k) + raise(k);
  }
  std::int32_t raisedD1(int k) const {
    return d1(k) + (raise(k + 1) - raise(k));
  }
  std::int32_t raisedD2(int k) const {
    return d2(k) + (raise(k - 1) - 2 * raise(k) + raise(k + 1));
  }
  // |d2'(from)| + ... + |d2'(to)|.
  std::int32_t raisedCurvature(int from, int to) const {
    std::int32_t sum = 0;
#pragma GCC unroll 16
    for (int k = from; k <= to; ++k) sum += std::abs(raisedD2(k));
    return sum;
  }
  // R: S of the window with the run raised.
  std::int32_t repairedScore() const {
    return raisedCurvature(-2, Run + 1);
  }
};
