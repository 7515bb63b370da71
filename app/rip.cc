// One rip from load to copy: the sequence a run of a single rip is, and
// each rip of an album run in turn.
#include "app/rip.h"

#include <string>

#include <cstdint>
#include <ctime>
#include <iostream>

#include "app/disc.h"
#include "app/earlier_copy.h"
#include "app/plan.h"
#include "app/progress.h"
#include "app/rip_io.h"
#include "app/run_log.h"
#include "app/track_report.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "image/tracks.h"
#include "repair/clock.h"
#include "repair/repair.h"

namespace {

// Scan, totals, copy and elapsed time; false when the copy could not be written.
bool repairTrack(const Job& job, RunLog& runLog, std::time_t start) {
  RepairRecord record;
  scanAndReport(runLog, job.heading, ripSamplesOf(audioImage, loadedTrack), record);

  std::cout << "Writing fixed file..." << std::endl;
  const bool written = writeCopyAs(job.writes.front().path, record);
  const std::time_t end = std::time(nullptr);
  std::cout << static_cast<long long>(std::difftime(end, start)) << " seconds elapsed" << std::endl;
  return written;
}

}  // namespace

RipOutcome repairRip(const Job& job, RunLog& runLog) {
  const std::string& name = job.heading;
  LoadFailure failure;
  if (job.input->file == nullptr) {
    printLoadFailure(cannotOpen(name, job.input->openError));
    return {};
  }
  if (!loadImage(*job.input->file, name, &failure)) {
    // A file of no track's size may be a whole disc: run as one when it
    // holds its cue sheet, else told where its sheet may be.
    const bool noTrack = failure.kind == LoadFailureKind::NotFromAlbum;
    RipOutcome disc;
    if (noTrack && repairEmbeddedDisc(job, runLog, &disc)) return disc;
    if (noTrack && job.trackNumber != 0) {
      std::cout << "Track " << twoDigits(job.trackNumber)
                << " does not seem to be from CD Vandrel 2: left as it is." << std::endl;
      return {true, true};
    }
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

  resetProgressDisplay();
  // A load that succeeded has named the track.
  const TrackFacts& track = trackFacts(loadedTrack);
  bool done = true;
  if (track.scanned) {
    std::cout << "File treated as: " << track.title << std::endl;
    done = !job.writes.empty() && repairTrack(job, runLog, start);
  } else {
    std::cout << track.title << " does not have any incorrect samples!" << std::endl;
  }
  releaseRip();
  return {true, done, done && track.scanned};
}
