// One rip from load to copy: the sequence a run of a single rip is, and
// each rip of an album run in turn.
#include "app/rip.h"

#include <cstdint>
#include <ctime>
#include <string>

#include "app/disc.h"
#include "app/earlier_copy.h"
#include "app/plan.h"
#include "app/report.h"
#include "app/rip_io.h"
#include "app/run_log.h"
#include "app/track_report.h"
#include "flac/flac_cuesheet.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "image/tracks.h"
#include "repair/clock.h"
#include "repair/repair.h"

namespace {

// Scan, totals, copy and elapsed time; false when the copy could not be written.
bool repairTrack(const Job& job, LoadedRip& rip, Report& report, RunLog& runLog,
                 std::time_t start) {
  RepairRecord record;
  scanAndReport(report, runLog, job.heading, ripSamplesOf(rip.image, rip.track), record);

  report.line("Writing fixed file...");
  const std::string& copy = job.writes.front().path;
  // A hybrid WavPack rip's second write is its correction file's copy.
  const std::string correctionCopy = job.writes.size() > 1 ? job.writes[1].path : std::string();
  std::string why;
  const bool written =
      writeCopiesAs(rip, copy, correctionCopy, record, &why) || report.writeFailed(copy, why);
  report.elapsedSince(start);
  return written;
}

// A load that failed: a file of no track's size may be a whole disc, run as
// one when it holds its cue sheet, or a track of a sheet of per-track rips,
// left as it is; else its message, and where its sheet may be.
RipOutcome reportFailedLoad(const Job& job, const LoadFailure& failure, const EmbeddedSheet& sheet,
                            Report& report, RunLog& runLog) {
  const bool noTrack = failure.kind == LoadFailureKind::NotFromAlbum;
  RipOutcome disc;
  if (noTrack && repairEmbeddedDisc(job, sheet, report, runLog, &disc)) return disc;
  if (noTrack && job.trackNumber != 0) {
    report.line("Track " + twoDigits(job.trackNumber) +
                " does not seem to be from CD Vandrel 2: left as it is.");
    return {true, true};
  }
  report.loadFailure(failure);
  const std::string hint = noTrack ? discImageHint(job.heading) : std::string();
  if (!hint.empty()) report.reason(hint);
  return {};
}

}  // namespace

RipOutcome repairRip(const Job& job, Report& report, RunLog& runLog) {
  const std::string& name = job.heading;
  if (job.input->file == nullptr) {
    report.loadFailure(cannotOpen(name, job.input->openError));
    return {};
  }
  LoadFailure failure;
  EmbeddedSheet sheet;
  LoadedRip rip;
  const PlannedInput* correction = job.input->correction.get();
  if (!loadImage(*job.input->file, name, rip, &failure, &sheet,
                 correction != nullptr ? correction->file.get() : nullptr))
    return reportFailedLoad(job, failure, sheet, report, runLog);
  // Repaired again, a copy loses samples that were right; it is still
  // repaired, as asked.
  const std::string original = ripOfLoadedCopy(rip, name);
  if (!original.empty()) {
    report.reason(name + " looks like a repaired copy of " + original +
                  "; repairing it again can change samples that are right");
  }
  const std::time_t start = std::time(nullptr);

  const std::uint32_t frameCount = declaredFrameCount(rip.image);
  report.line("File size " + std::to_string(rip.image.size) + " bytes, length " +
              formatClock(frameToClock(frameCount)) + " minutes");

  // A load that succeeded has named the track.
  const TrackFacts& track = trackFacts(rip.track);
  bool done = true;
  if (track.scanned) {
    report.line(std::string("File treated as: ") + track.title);
    done = !job.writes.empty() && repairTrack(job, rip, report, runLog, start);
  } else {
    report.line(std::string(track.title) + " does not have any incorrect samples!");
  }
  return {true, done, done && track.scanned};
}
