// Micro-benchmarks of the scan's hot parts: each detector on one call, and
// one whole pass over an in-memory image, per frame.
//
// Detector cases:
//   Quiet  a gentle stretch of music: the call ends at its first gate, as
//          most calls in a real scan do
//   Drop   a window holding the dropped run the detector looks for: every
//          gate passes, the repaired score is taken and the run repaired
//          (the window is put back after each call; no log is written)
//   Loud   successive frames of the loud music-like mix, the mixture of
//          paths a loud recording gives
//
// Pass cases, /0 .. /4 the pass of the table, over 4,194,304 frames of the
// loud mix, of silence and of white noise: Pass* as runScan runs them (with
// the pass's screen), PortablePass* the same with the scan's AVX2 forms
// switched off (what a processor without AVX2 runs), PlainPass* with the
// detector at every visited frame.
// "s/frame=2.5n" reads 2.5 ns per frame of the recording.
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <streambuf>
#include <vector>

#include "bench/signals.h"
#include "detect/double_drop.h"
#include "detect/lanterns_defects.h"
#include "detect/mirrors_defects.h"
#include "detect/quadruple_drop.h"
#include "detect/single_drop.h"
#include "detect/triple_drop.h"
#include "image/audio_image.h"
#include "repair/repair.h"
#include "repair/sample.h"
#include "scan/cpu.h"
#include "scan/curvature_summary.h"
#include "scan/fast_walk.h"
#include "scan/pass_table.h"
#include "scan/plain_pass.h"
#include "scan/scan_progress.h"

namespace {

// Interleaved samples in an image behind a 44-byte header.
AudioImage loadSamples(const Samples& samples) {
  AudioImage image;
  const std::uint64_t size = kSampleBase + 2 * static_cast<std::uint64_t>(samples.size());
  image.bytes = allocateImageBytes(size);
  std::memset(image.bytes.get(), 0, size);
  std::memcpy(image.bytes.get(), "RIFF", 4);
  std::memcpy(image.bytes.get() + 8, "WAVEfmt ", 8);
  std::memcpy(image.bytes.get() + 36, "data", 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto bits = static_cast<std::uint16_t>(samples[i]);
    image.bytes[kSampleBase + 2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
    image.bytes[kSampleBase + 2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  image.size = size;
  image.dataChunkOffset = 36;
  image.declaredDataSize = static_cast<std::uint32_t>(samples.size() * 2);
  return image;
}

// The repair record every case records into, emptied for each case but
// keeping its room: a case that repairs at every call then measures the
// call, not the record growing into fresh memory millions of runs long.
RepairRecord& emptyRecord() {
  static RepairRecord record;
  record.runs.clear();
  return record;
}

constexpr std::uint32_t kWindowFrames = 64;
constexpr std::uint32_t kF = 20;  // the frame under test in a window image

// A small image, both channels a gentle ramp, with `window` written into
// the left channel from frame kF-3 on.
AudioImage loadWindow(std::initializer_list<std::int32_t> window) {
  Samples samples(2 * kWindowFrames);
  for (std::uint32_t f = 0; f < kWindowFrames; ++f) {
    samples[2 * f] = static_cast<std::int16_t>(100 + 7 * f);
    samples[2 * f + 1] = static_cast<std::int16_t>(static_cast<std::int32_t>(5 * f) - 50);
  }
  std::uint32_t f = kF - 3;
  for (std::int32_t v : window) samples[2 * f++] = static_cast<std::int16_t>(v);
  return loadSamples(samples);
}

struct DetectorCase {
  Detector detect;
  TrackId track;
  // x(-3) .. x(6) around frame f, left channel.
  std::initializer_list<std::int32_t> drop;
};

// The dropped runs on a flat or V-shaped stretch, each of a shape its
// detector accepts.
const DetectorCase kSingle{detectSingleDrop, TrackLanterns, {0, 0, 0, -16384, 0, 0, 0, 0, 0, 0}};
const DetectorCase kDouble{
    detectDoubleDrop, TrackLanterns, {0, 0, 0, -16384, -16384, 0, 0, 0, 0, 0}};
const DetectorCase kTriple{
    detectTripleDrop, TrackLanterns, {0, 0, 0, -16384, -16384, -16384, 0, 0, 0, 0}};
const DetectorCase kQuadruple{
    detectQuadrupleDrop, TrackLanterns, {0, 0, 0, -16384, -16384, -16384, -16384, 0, 0, 0}};
const DetectorCase kLanterns{
    detectLanternsDefects, TrackLanterns, {0, 0, 0, -16384, -16384, 0, 0, 0, 0, 0}};
const DetectorCase kMirrors{detectMirrorsDefects,
                            TrackMirrors,
                            {7000, 7000, 7000, -16384, -16384, 6000, 6000, 6000, 6000, 6000}};

void quietCall(benchmark::State& state, const DetectorCase& c) {
  const AudioImage image = loadWindow({});
  const TrackSamples track = ripSamplesOf(image, c.track);
  RepairState repairs(emptyRecord());
  for (auto _ : state) benchmark::DoNotOptimize(c.detect(track, repairs, kF));
  if (repairs.leftRepairCount + repairs.rightRepairCount != 0) {
    state.SkipWithError("a quiet window was repaired");
  }
}

void dropCall(benchmark::State& state, const DetectorCase& c) {
  const AudioImage image = loadWindow(c.drop);
  const TrackSamples track = ripSamplesOf(image, c.track);
  const std::uint64_t from = samplePosition(kF - 3, 0);
  std::uint8_t saved[4 * 10];
  std::memcpy(saved, track.bytes + from, sizeof saved);
  RepairState repairs(emptyRecord());
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.detect(track, repairs, kF));
    std::memcpy(track.bytes + from, saved, sizeof saved);
    benchmark::ClobberMemory();
  }
  if (repairs.leftRepairCount == 0) state.SkipWithError("the dropped run was not repaired");
}

constexpr std::uint32_t kLoudFrames = 1 << 20;

const Samples& loudMix() {
  static const Samples mix = synthesizeLoudMix(kLoudFrames);
  return mix;
}

void loudCalls(benchmark::State& state, const DetectorCase& c) {
  const AudioImage image = loadSamples(loudMix());
  const TrackSamples track = ripSamplesOf(image, c.track);
  RepairState repairs(emptyRecord());
  std::uint32_t frame = 3;
  int channel = 0;
  for (auto _ : state) {
    repairs.currentChannel = channel;
    benchmark::DoNotOptimize(c.detect(track, repairs, frame));
    channel ^= 1;
    frame += static_cast<std::uint32_t>(channel == 0);
    if (frame + 6 >= kLoudFrames) frame = 3;
  }
}

#define DETECTOR_BENCHMARKS(name, c)          \
  void name##Quiet(benchmark::State& state) { \
    quietCall(state, c);                      \
  }                                           \
  void name##Drop(benchmark::State& state) {  \
    dropCall(state, c);                       \
  }                                           \
  void name##Loud(benchmark::State& state) {  \
    loudCalls(state, c);                      \
  }                                           \
  BENCHMARK(name##Quiet);                     \
  BENCHMARK(name##Drop);                      \
  BENCHMARK(name##Loud)

DETECTOR_BENCHMARKS(SingleDrop, kSingle);
DETECTOR_BENCHMARKS(DoubleDrop, kDouble);
DETECTOR_BENCHMARKS(TripleDrop, kTriple);
DETECTOR_BENCHMARKS(QuadrupleDrop, kQuadruple);
DETECTOR_BENCHMARKS(LanternsDefects, kLanterns);
DETECTOR_BENCHMARKS(MirrorsDefects, kMirrors);

// Swallows what the progress line and the repair log would print.
class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

using PassRunner = void (*)(const ScanPass&, const TrackSamples&, RepairState&, std::uint32_t&,
                            ScanProgress&);

// The pass with its screen, run on its own: without the curvature summary
// runScan takes before its passes.
void screenedPass(const ScanPass& pass, const TrackSamples& track, RepairState& repairs,
                  std::uint32_t& lastBarCell, ScanProgress& progress) {
  CurvatureSummary none;
  runScreenedPass(pass, track, repairs, none, lastBarCell, progress);
}

// One pass of the table over a whole image; `Arg` is the pass index. The
// image is put back before each pass so that every one sees the same
// samples; the log lines are formatted and thrown away.
void wholePass(benchmark::State& state, const Samples& samples, PassRunner run) {
  const auto pass = static_cast<std::size_t>(state.range(0));
  const auto frames = static_cast<std::uint32_t>(samples.size() / 2);
  const AudioImage image = loadSamples(samples);
  const TrackSamples track = ripSamplesOf(image, TrackLanterns);
  if (track.frames != frames) state.SkipWithError("the image is not the samples");
  const std::vector<std::uint8_t> original(image.bytes.get(), image.bytes.get() + image.size);
  NullBuffer null;
  std::ostream log(&null);
  SilentProgress progress;
  RepairState repairs(emptyRecord());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(image.bytes.get(), original.data(), original.size());
    repairs = RepairState(emptyRecord());
    repairs.repairLog = &log;
    std::uint32_t lastBarCell = 1;
    state.ResumeTiming();
    run(passTable(track.id)[pass], track, repairs, lastBarCell, progress);
  }
  state.counters["s/frame"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["repaired"] =
      static_cast<double>(repairs.leftRepairCount + repairs.rightRepairCount);
}

constexpr std::uint32_t kPassFrames = 1 << 22;

const Samples& loudImage() {
  static const Samples loud = synthesizeLoudMix(kPassFrames);
  return loud;
}
const Samples& silentImage() {
  static const Samples silence(2 * static_cast<std::size_t>(kPassFrames));
  return silence;
}
const Samples& noiseImage() {
  static const Samples noise = synthesizeWhiteNoise(kPassFrames);
  return noise;
}

// As runScan runs them: the pass with its screen.
void PassLoud(benchmark::State& state) {
  wholePass(state, loudImage(), screenedPass);
}
void PassSilent(benchmark::State& state) {
  wholePass(state, silentImage(), screenedPass);
}
void PassNoise(benchmark::State& state) {
  wholePass(state, noiseImage(), screenedPass);
}
// The screened pass in its portable form, on any processor.
void portablePass(benchmark::State& state, const Samples& samples) {
  const bool was = scanMayUseAvx2;
  scanMayUseAvx2 = false;
  wholePass(state, samples, screenedPass);
  scanMayUseAvx2 = was;
}
void PortablePassLoud(benchmark::State& state) {
  portablePass(state, loudImage());
}
void PortablePassSilent(benchmark::State& state) {
  portablePass(state, silentImage());
}
void PortablePassNoise(benchmark::State& state) {
  portablePass(state, noiseImage());
}
// The detector at every visited frame, as the scan's tests run a pass.
void PlainPassLoud(benchmark::State& state) {
  wholePass(state, loudImage(), runPass);
}
void PlainPassSilent(benchmark::State& state) {
  wholePass(state, silentImage(), runPass);
}
void PlainPassNoise(benchmark::State& state) {
  wholePass(state, noiseImage(), runPass);
}
BENCHMARK(PassLoud)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PassSilent)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PassNoise)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PortablePassLoud)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PortablePassSilent)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PortablePassNoise)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPassLoud)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPassSilent)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPassNoise)->DenseRange(0, kPassCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
