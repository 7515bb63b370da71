// One rip from load to copy: the sequence a run of a single rip is, and
// each rip of an album run in turn.
#include "app/rip.h"

#include <cstdint>
#include <ctime>
#include <iostream>

#include "app/disc.h"
#include "app/earlier_copy.h"
#include "app/progress.h"
#include "app/rip_io.h"
#include "app/track_report.h"
#include "flac/flac_cuesheet.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "image/tracks.h"
#include "repair/clock.h"
#include "repair/repair.h"

namespace {

// Scan, totals, copy and elapsed time; false when the copy could not be written.
bool repairTrack(const std::string& name, std::uint32_t frameCount, std::time_t start) {
  scanAndReport(name, frameCount);

  std::cout << "Writing fixed file..." << std::endl;
  const bool written = writeFixedCopy(name);
  const std::time_t end = std::time(nullptr);
  std::cout << static_cast<long long>(std::difftime(end, start)) << " seconds elapsed" << std::endl;
  return written;
}

}  // namespace

RipOutcome repairRip(const std::string& name) {
  LoadFailure failure;
  EmbeddedSheet sheet;
  if (!loadImage(name, &failure, &sheet)) {
    // A file of no track's size may be a whole disc: run as one when it
    // holds its cue sheet, else told where its sheet may be.
    const bool noTrack = failure.message == kNotFromAlbum;
    RipOutcome disc;
    if (noTrack && repairEmbeddedDisc(name, sheet, &disc)) return disc;
    printLoadFailure(failure);
    const std::string hint = noTrack ? discImageHint(name) : std::string();
    if (!hint.empty()) std::cerr << "bitmend: " << hint << std::endl;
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
