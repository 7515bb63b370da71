// The disc image run: the image loaded (a WAVE image's damaged tracks
// only as their turn comes), its tracks laid out, each reported under
// "NAME, track NN:", then the copies. The sheet was read and its files
// opened by the plan.
#include "app/disc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "app/plan.h"
#include "app/report.h"
#include "app/rip_io.h"
#include "app/run_log.h"
#include "app/track_report.h"
#include "flac/flac_cuesheet.h"
#include "image/audio_image.h"
#include "image/cue_sheet.h"
#include "image/load.h"
#include "image/tracks.h"
#include "image/wave_source.h"
#include "image/writer.h"
#include "repair/repair.h"

namespace {

// A disc image and the tracks it is cut into.
struct Disc {
  // The name given: the sheet, or the FLAC file holding it.
  std::string heading;
  // The image, open since the plan.
  const PlannedInput* image = nullptr;
  CueFile tracks;
  // For a sheet beside the image: its name, text and reading, for its copy.
  std::string cueName;
  const PlannedSheet* sheet = nullptr;
  // Where its copies go, as the plan checked them.
  std::string imageCopy;
  std::string cueCopy;
  // A hybrid WavPack image's correction file's copy.
  std::string correctionCopy;
};

// The start of every line that refuses a sheet: the sheet's name, then the
// line the fault is on.
std::string sheetAt(const std::string& cueName) {
  return "Cue sheet " + cueName + ", ";
}

// The same for a disc's sheet, which for a FLAC file's own has no lines.
std::string sheetFault(const Disc& disc) {
  return disc.cueName.empty() ? "Cue sheet of " + disc.heading + ": " : sheetAt(disc.cueName);
}

// The run of one disc: its report, its log and the record of every run its
// tracks' scans repaired, counted in the disc's frames.
class DiscRun {
 public:
  DiscRun(const Disc& disc, Report& report, RunLog& runLog)
      : disc_(disc), report_(report), runLog_(runLog) {}

  RipOutcome run();

 private:
  bool reportTrack(const CueTrackRange& range);
  bool writeCopies();
  RipOutcome runLoaded();

  const Disc& disc_;
  Report& report_;
  RunLog& runLog_;
  LoadedRip rip_;
  RepairRecord record_;
};

// One track's report under its heading, scanned as its own rip would be
// when it is a damaged track; its runs go into the disc's record. False,
// having said why, when its samples cannot be read.
bool DiscRun::reportTrack(const CueTrackRange& range) {
  const std::string name = disc_.heading + ", track " + twoDigits(range.number);
  report_.line(name + ":");
  const std::uint64_t frames = range.end - range.first;
  const TrackId track = trackForSize(kCanonicalHeaderBytes + std::uint64_t{kBlockAlign} * frames);
  const TrackFacts& facts = trackFacts(track);
  if (track == TrackNone) {
    report_.line("Track " + twoDigits(range.number) +
                 " does not seem to be from CD Vandrel 2: left as it is.");
    return true;
  }
  if (!facts.scanned) {
    report_.line(std::string(facts.title) + " does not have any incorrect samples!");
    return true;
  }
  std::string why;
  if (!readImageFrames(rip_, range.first, frames, &why)) {
    report_.loadFailure(cannotOpen(disc_.image->name, why));
    return false;
  }
  report_.line(std::string("File treated as: ") + facts.title);
  // A scanned track is shorter than the longest rip, and the layout keeps
  // it inside the disc, whose frames are counted in 32 bits.
  const auto trackFrames = static_cast<std::uint32_t>(frames);
  const auto firstFrame = static_cast<std::uint32_t>(range.first);
  TrackSamples samples;
  if (!trackSamplesOf(rip_.image, firstFrame, trackFrames, track, &samples)) return true;
  scanAndReport(report_, runLog_, name, samples, record_);
  return true;
}

// The copy of the image and of its sheet, each written in full before
// either is put in place: a sheet naming a copy that is not there, or a
// copy its sheet does not name, is never left. False when either failed.
bool DiscRun::writeCopies() {
  std::string cueText;
  std::string why;
  const PlannedSheet* sheet = disc_.sheet;
  if (sheet != nullptr &&
      !rewriteCueFileNames(sheet->text, sheet->sheet, {baseOf(disc_.imageCopy)}, &cueText, &why)) {
    report_.line(sheetFault(disc_) + why);
    return false;
  }
  StagedFile image, correction, cue;
  if (!stageCopies(rip_, disc_.imageCopy, disc_.correctionCopy, record_, &image, &correction, &why))
    return report_.writeFailed(disc_.imageCopy, why);
  if (sheet != nullptr) {
    const auto* text = reinterpret_cast<const std::uint8_t*>(cueText.data());
    const FillFunction fill = [&](int fd, std::string* err) {
      return writeAll(fd, text, cueText.size(), err);
    };
    if (!stageFile(disc_.cueCopy, fill, &cue, &why) || !cue.commit(&why))
      return report_.writeFailed(disc_.cueCopy, why);
  }
  return commitCopies(rip_, image, correction, &why) || report_.writeFailed(disc_.imageCopy, why);
}

// The loaded image's run: its layout, the tracks' reports, the copy.
RipOutcome DiscRun::runLoaded() {
  const std::time_t start = std::time(nullptr);
  const std::uint64_t audioFrames =
      std::min(declaredFrameCount(rip_.image), heldFrameCount(rip_.image));
  CueLayout layout;
  std::string why;
  if (!layOutCueTracks(disc_.tracks, audioFrames, &layout, &why)) {
    report_.line(sheetFault(disc_) + why);
    return {};
  }
  runLog_.headEachRip();
  for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
    if (i > 0) report_.line("");
    // A disc whose samples cannot be read gets no copy.
    if (!reportTrack(layout.tracks[i])) return {true, false};
  }
  report_.line("");
  bool done = true;
  if (record_.runs.empty()) {
    report_.line("No track needs a repair: no copy written.");
  } else {
    report_.line("Writing fixed file...");
    done = writeCopies();
  }
  report_.elapsedSince(start);
  return {true, done};
}

// A load's refusal of the image a sheet names: the line says which file
// it is, and standard error why, or where the sheet names it when the load
// gave no more than the line.
LoadFailure refusalThroughSheet(const Disc& disc, LoadFailure failure) {
  const std::string& name = disc.image->name;
  if (failure.kind == LoadFailureKind::CannotOpen) return failure;  // it names the file
  if (failure.detail.empty())
    failure.detail = name + ", the FILE of " + disc.cueName + " line " +
                     std::to_string(disc.tracks.line) + ", is refused: " + failure.message;
  failure.message = name + ": " + failure.message;
  return failure;
}

RipOutcome DiscRun::run() {
  LoadFailure failure;
  const PlannedInput* correction = disc_.image->correction.get();
  if (!loadDiscImage(*disc_.image->file, disc_.image->name, rip_, &failure,
                     discImageFormOf(disc_.image->kind),
                     correction != nullptr ? correction->file.get() : nullptr)) {
    report_.loadFailure(disc_.sheet != nullptr ? refusalThroughSheet(disc_, failure) : failure);
    return {};
  }
  return runLoaded();
}

}  // namespace

std::string twoDigits(unsigned number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

RipOutcome repairDisc(const Job& job, Report& report, RunLog& runLog) {
  Disc disc;
  disc.heading = job.heading;
  disc.image = job.input.get();
  disc.tracks = job.sheet->sheet.files.front();
  disc.cueName = job.sheet->name;
  disc.sheet = job.sheet.get();
  for (const PlannedWrite& write : job.writes) {
    std::string& path = write.kind == PlannedWrite::Kind::SheetCopy ? disc.cueCopy
                        : disc.imageCopy.empty()                    ? disc.imageCopy
                                                                    : disc.correctionCopy;
    path = write.path;
  }
  return DiscRun(disc, report, runLog).run();
}

bool repairEmbeddedDisc(const Job& job, const EmbeddedSheet& sheet, Report& report, RunLog& runLog,
                        RipOutcome* outcome) {
  const std::string& name = job.heading;
  Disc disc;
  if (job.writes.empty()) return false;
  switch (sheet.kind) {
    case EmbeddedCueSheet::None:
      return false;
    case EmbeddedCueSheet::Invalid:
      report.line("Cue sheet of " + name + ": " + sheet.why);
      *outcome = {};
      return true;
    case EmbeddedCueSheet::Found:
      break;
  }
  disc.tracks = sheet.file;
  disc.heading = name;
  disc.image = job.input.get();
  disc.imageCopy = job.writes.front().path;
  if (job.writes.size() > 1) disc.correctionCopy = job.writes[1].path;
  *outcome = DiscRun(disc, report, runLog).run();
  return true;
}

std::string discImageHint(const std::string& name) {
  // The sheet a ripper writes beside the image: its stem, ".cue".
  const std::string cue = fixedCopyName(name, ".cue");
  struct stat info {};
  if (isCueSheetName(name) || ::stat(cue.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return name + " may be a whole disc image: name its cue sheet instead (bitmend " + cue + ")";
}
