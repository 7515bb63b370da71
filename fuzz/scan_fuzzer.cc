// The five-pass repair scan on a small image made from the input:
//
//   byte 0       bit 0 picks the track: Lanterns Over The Weir or Keep Watch
//                Of Mirrors (pass 4 differs)
//   bytes 1..4   the data size the header declares, little-endian; it may
//                claim far more frames than follow
//   bytes 5..    the sample area, from byte 44 of the image on, any length
//
// The image buffer is allocated at exactly its size, and this build checks
// every sample access against it, so a read or write of any byte outside
// the image stops the run. Afterwards the image must differ from what went
// in by exactly the repairs the log reports, each lying inside the scanned
// frames, with the header untouched.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "repair/repair.h"
#include "scan/pass_table.h"
#include "scan/scan.h"
#include "scan/scan_progress.h"

namespace {

constexpr std::size_t kInputHeader = 5;

void require(bool condition) {
  if (!condition) std::abort();
}

struct LoggedRun {
  std::uint32_t count, startFrame;
  int channel;
};

// Reads back the lines of repairRun: "N suspicious sample(s) in left  channel
// at M:S.ssssss, frame F" (or "right channel").
std::vector<LoggedRun> parseLog(const std::string& text) {
  std::vector<LoggedRun> runs;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t frameAt = line.rfind(", frame ");
    require(frameAt != std::string::npos);
    LoggedRun run{};
    run.count = static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
    run.startFrame =
        static_cast<std::uint32_t>(std::strtoul(line.c_str() + frameAt + 8, nullptr, 10));
    const bool right = line.find(" in right channel at ") != std::string::npos;
    require(right || line.find(" in left  channel at ") != std::string::npos);
    run.channel = right ? 1 : 0;
    runs.push_back(run);
  }
  return runs;
}

}  // namespace

// Shows nothing, and holds the scan to what it tells: each pass begins
// and ends once, and within a pass the bar's cells only grow and stay
// below 65.
class CheckedProgress final : public ScanProgress {
 public:
  void passBegins() override {
    require(!inPass_);
    inPass_ = true;
    cells_ = 0;
  }
  void spinnerTurns() override { require(inPass_); }
  void barCellReached(std::uint32_t cell, std::uint32_t, std::uint32_t) override {
    require(inPass_ && cell < kBarCells && (cells_ == 0 || cell > lastCell_));
    lastCell_ = cell;
    ++cells_;
  }
  void passEnds() override {
    require(inPass_);
    inPass_ = false;
    ++passes_;
  }
  std::uint32_t passes() const { return passes_; }

 private:
  bool inPass_ = false;
  std::uint32_t cells_ = 0, lastCell_ = 0, passes_ = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kInputHeader) return 0;
  const TrackId track = (data[0] & 1) != 0 ? TrackMirrors : TrackLanterns;
  const std::uint32_t declaredSize = readLe32(data + 1);
  const std::size_t sampleBytes = size - kInputHeader;
  const std::size_t imageSize = static_cast<std::size_t>(kSampleBase) + sampleBytes;

  AudioImage image;
  image.bytes = allocateImageBytes(imageSize);
  writeCanonicalHeader(image.bytes.get(), declaredSize);
  if (sampleBytes > 0) {
    std::memcpy(image.bytes.get() + kSampleBase, data + kInputHeader, sampleBytes);
  }
  image.size = imageSize;
  image.dataChunkOffset = 36;
  image.declaredDataSize = declaredSize;
  const std::vector<std::uint8_t> before(image.bytes.get(), image.bytes.get() + imageSize);

  std::ostringstream log;
  RepairRecord record;
  RepairState repairs(record);
  repairs.repairLog = &log;
  const std::uint32_t frameCount = declaredFrameCount(image);
  require(frameCount == declaredSize / kBlockAlign);
  // The rip's track as its run hands it down: the declared frames held.
  const TrackSamples samples = ripSamplesOf(image, track);
  const std::uint32_t scanned = std::min(frameCount, heldFrameCount(image));
  require(samples.frames == scanned && samples.firstFrame == 0 && samples.id == track);
  CheckedProgress progress;
  runScan(samples, repairs, progress);
  require(progress.passes() == kPassCount);

  // Replay the logged repairs on the original bytes: the result must be the
  // scanned image, byte for byte. A sample may be raised by more than one
  // pass; each raise is one logged sample.
  std::vector<std::uint8_t> replayed = before;
  std::uint64_t counted[2] = {0, 0};
  std::size_t runs = 0;
  for (const LoggedRun& run : parseLog(log.str())) {
    // Every logged run is recorded, in order.
    require(runs < record.runs.size() && record.runs[runs].startFrame == run.startFrame &&
            record.runs[runs].count == run.count);
    ++runs;
    require(run.count >= 1 && run.count <= 5);
    require(run.startFrame >= 3 &&
            static_cast<std::uint64_t>(run.startFrame) + run.count <= scanned);
    for (std::uint32_t k = 0; k < run.count; ++k) {
      const std::size_t at = static_cast<std::size_t>(kSampleBase) +
                             static_cast<std::size_t>(run.startFrame + k) * kBlockAlign +
                             static_cast<std::size_t>(run.channel) * 2;
      const auto raised = static_cast<std::uint16_t>(readLe16(&replayed[at]) + 0x4000);
      writeLe16(&replayed[at], raised);
    }
    counted[run.channel] += run.count;
  }
  require(runs == record.runs.size());
  require(counted[0] == repairs.leftRepairCount && counted[1] == repairs.rightRepairCount);
  require(std::memcmp(replayed.data(), image.bytes.get(), imageSize) == 0);
  // Implied by the replay, said outright: the header is as it was.
  require(std::memcmp(before.data(), image.bytes.get(), kSampleBase) == 0);
  return 0;
}
