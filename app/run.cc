#include "app/run.h"

#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "app/pause.h"
#include "app/progress.h"
#include "app/rip_io.h"
#include "image/audio_image.h"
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
  {
    // A log that cannot be created loses its lines; the repair goes on.
    std::ofstream log("log.txt", std::ios::out | std::ios::trunc);
    repairLog = &log;
    runScan(frameCount);
    std::cout << std::endl;
    printTotals(std::cout);
    log << '\n';
    printTotals(log);
    repairLog = nullptr;
  }
  std::cout << "Writing fixed file..." << std::endl;
  const bool written = writeFixedCopy(name);
  const std::time_t end = std::time(nullptr);
  std::cout << static_cast<long long>(std::difftime(end, start)) << " seconds elapsed" << std::endl;
  return written;
}

}  // namespace

int runBitmend(int argc, const char* const* argv) {
  std::cout << "bitmend - wave repair for Vandrel 2, written by Odo Vantreek" << std::endl;
  if (argc < 2) {
    std::cout << "Usage: bitmend filename.wav" << std::endl;
    return 0;
  }
  const std::string name = argv[1];
  // A script must be able to tell a run that did its job from one that did
  // not (`bitmend rip.wav && rm rip.wav`): 1 for every load message and for
  // a copy that could not be written; the usage line asked nothing of it.
  if (!loadImage(name)) return 1;
  const std::time_t start = std::time(nullptr);

  const std::uint32_t frameCount = declaredFrameCount();
  std::cout << "File size " << audioImage.size << " bytes, length "
            << formatClock(frameToClock(frameCount)) << " minutes" << std::endl;

  resetRepairState();
  resetProgressDisplay();
  int status = 0;
  switch (loadedTrack) {
    case TrackLanterns:
      std::cout << "File treated as: Lanterns Over The Weir" << std::endl;
      if (!repairTrack(name, frameCount, start)) status = 1;
      break;
    case TrackMirrors:
      std::cout << "File treated as: Keep Watch Of Mirrors" << std::endl;
      if (!repairTrack(name, frameCount, start)) status = 1;
      break;
    case TrackLowTide:
      std::cout << "Low Tide does not have any incorrect samples!" << std::endl;
      break;
    case TrackEmber:
      std::cout << "Ember does not have any incorrect samples!" << std::endl;
      break;
    case TrackNone:
      break;
  }
  waitForKeyPress();
  releaseRip();
  return status;
}
