// One rip from load to copy: the sequence a run of a single rip is, and
// each rip of an album run in turn.
#include "app/rip.h"

#include <cstdint>
#include <ctime>
#include <iostream>

#include "app/earlier_copy.h"
#include "app/progress.h"
#include "app/rip_io.h"
#include "app/run_log.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "image/tracks.h"
#include "repair/clock.h"
#include "repair/repair.h"
#include "scan/scan.h"

namespace {

void printTotals(std::ostream& out) {
  out << leftRepairCount << " suspicious samples in left channel" << std::endl;
  out << rightRepairCount << " suspicious samples in right channel" << std::endl;
  out << leftRepairCount + rightRepairCount << " samples fixed" << std::endl;
}

// Scan, totals, copy and elapsed time; false when the copy could not be written.
bool repairTrack(const std::string& name, std::uint32_t frameCount, std::time_t start) {
  std::ostream& log = beginRipLog(name);
  repairLog = &log;
  runScan(frameCount, consoleProgress());
  std::cout << std::endl;
  printTotals(std::cout);
  log << '\n';
  printTotals(log);
  repairLog = nullptr;

  std::cout << "Writing fixed file..." << std::endl;
  const bool written = writeFixedCopy(name);
  const std::time_t end = std::time(nullptr);
  std::cout << static_cast<long long>(std::difftime(end, start)) << " seconds elapsed" << std::endl;
  return written;
}

}  // namespace

RipOutcome repairRip(const std::string& name) {
  LoadFailure failure;
  if (!loadImage(name, &failure)) {
    printLoadFailure(failure);
    return {};
  }
  // Repaired again, a copy loses samples that were right; it is still
  // repaired, as asked.
  const std::string rip = ripOfLoadedCopy(name);
  if (!rip.empty()) {
    std::cerr << "bitmend: " << name << " looks like a repaired copy of " << rip
              << "; repairing it again can change samples that are right" << std::endl;
  }
  const std::time_t start = std::time(nullptr);

  const std::uint32_t frameCount = declaredFrameCount();
  std::cout << "File size " << audioImage.size << " bytes, length "
            << formatClock(frameToClock(frameCount)) << " minutes" << std::endl;

  resetRepairState();
  resetProgressDisplay();
  // A load that succeeded has named the track.
  const TrackFacts& track = trackFacts(loadedTrack);
  bool done = true;
  if (track.scanned) {
    std::cout << "File treated as: " << track.title << std::endl;
    done = repairTrack(name, frameCount, start);
  } else {
    std::cout << track.title << " does not have any incorrect samples!" << std::endl;
  }
  releaseRip();
  return {true, done};
}
