// The disc image run: the image loaded (a WAVE image's damaged tracks
// only as their turn comes), its tracks laid out, each reported under
// "NAME, track NN:", then the copies. The sheet was read and its files
// opened by the plan.
#include "app/disc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/plan.h"
#include "app/progress.h"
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
  std::string imageName;
  CueFile tracks;
  // For a sheet beside the image: its name, text and reading, for its copy.
  std::string cueName;
  const PlannedSheet* sheet = nullptr;
  // Where its copies go, as the plan checked them.
  std::string imageCopy;
  std::string cueCopy;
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

// One track's report under its heading, scanned as its own rip would be
// when it is a damaged track; its runs go into the disc's record counted
// from the disc's first frame. False, having said why, when its samples
// cannot be read.
bool reportTrack(const Disc& disc, const CueTrackRange& range, RunLog& runLog,
                 RepairRecord& record) {
  const std::string& heading = disc.heading;
  const std::string name = heading + ", track " + twoDigits(range.number);
  std::cout << name << ":" << std::endl;
  const std::uint64_t frames = range.end - range.first;
  const TrackId track = trackForSize(kCanonicalHeaderBytes + std::uint64_t{kBlockAlign} * frames);
  const TrackFacts& facts = trackFacts(track);
  if (track == TrackNone) {
    std::cout << "Track " << twoDigits(range.number)
              << " does not seem to be from CD Vandrel 2: left as it is." << std::endl;
    return true;
  }
  if (!facts.scanned) {
    std::cout << facts.title << " does not have any incorrect samples!" << std::endl;
    return true;
  }
  std::string why;
  if (!readImageFrames(range.first, frames, &why)) {
    printLoadFailure(cannotOpen(disc.imageName, why));
    return false;
  }
  std::cout << "File treated as: " << facts.title << std::endl;
  // A scanned track is shorter than the longest rip, and the layout keeps
  // it inside the disc, whose frames are counted in 32 bits.
  const auto trackFrames = static_cast<std::uint32_t>(frames);
  const auto firstFrame = static_cast<std::uint32_t>(range.first);
  resetProgressDisplay();
  TrackSamples samples;
  if (!trackSamplesOf(audioImage, firstFrame, trackFrames, track, &samples)) return true;
  scanAndReport(runLog, name, samples, record);
  return true;
}

// Says that the copy `path` could not be written, and why.
bool writeFailed(const std::string& path, const std::string& why) {
  std::cout << "ERROR writing new file!" << std::endl;
  std::cerr << "bitmend: cannot write " << path << ": " << why << std::endl;
  return false;
}

// The copy of the image and of its sheet, each written in full before
// either is put in place: a sheet naming a copy that is not there, or a
// copy its sheet does not name, is never left. False when either failed.
bool writeCopies(const Disc& disc, RepairRecord& record) {
  std::string cueText;
  std::string why;
  if (disc.sheet != nullptr && !rewriteCueFileNames(disc.sheet->text, disc.sheet->sheet,
                                                    {baseOf(disc.imageCopy)}, &cueText, &why)) {
    std::cout << sheetFault(disc) << why << std::endl;
    return false;
  }
  StagedFile image, cue;
  if (!stageFile(disc.imageCopy, copyFill(record), &image, &why))
    return writeFailed(disc.imageCopy, why);
  if (disc.sheet != nullptr) {
    const auto* text = reinterpret_cast<const std::uint8_t*>(cueText.data());
    const FillFunction fill = [&](int fd, std::string* err) {
      return writeAll(fd, text, cueText.size(), err);
    };
    if (!stageFile(disc.cueCopy, fill, &cue, &why)) return writeFailed(disc.cueCopy, why);
    if (!cue.commit(&why)) return writeFailed(disc.cueCopy, why);
  }
  return image.commit(&why) || writeFailed(disc.imageCopy, why);
}

// The loaded image's run: its layout, the tracks' reports, the copy.
RipOutcome runLoadedDisc(const Disc& disc, RunLog& runLog) {
  const std::time_t start = std::time(nullptr);
  const std::uint64_t audioFrames = std::min(declaredFrameCount(), heldFrameCount());
  CueLayout layout;
  std::string why;
  if (!layOutCueTracks(disc.tracks, audioFrames, &layout, &why)) {
    std::cout << sheetFault(disc) << why << std::endl;
    return {};
  }
  RepairRecord record;
  runLog.headEachRip();
  for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
    if (i > 0) std::cout << std::endl;
    // A disc whose samples cannot be read gets no copy.
    if (!reportTrack(disc, layout.tracks[i], runLog, record)) return {true, false};
  }
  std::cout << std::endl;
  bool done = true;
  if (record.runs.empty()) {
    std::cout << "No track needs a repair: no copy written." << std::endl;
  } else {
    std::cout << "Writing fixed file..." << std::endl;
    done = writeCopies(disc, record);
  }
  const std::time_t end = std::time(nullptr);
  std::cout << static_cast<long long>(std::difftime(end, start)) << " seconds elapsed" << std::endl;
  return {true, done};
}

RipOutcome runDisc(const Disc& disc, RunLog& runLog) {
  LoadFailure failure;
  if (!loadDiscImage(*disc.image->file, disc.imageName, &failure)) {
    printLoadFailure(failure);
    return {};
  }
  const RipOutcome outcome = runLoadedDisc(disc, runLog);
  releaseRip();
  return outcome;
}

}  // namespace

std::string twoDigits(unsigned number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

RipOutcome repairDisc(const Job& job, RunLog& runLog) {
  Disc disc;
  disc.heading = job.heading;
  disc.image = job.input.get();
  disc.imageName = job.input->name;
  disc.tracks = job.sheet->sheet.files.front();
  disc.cueName = job.sheet->name;
  disc.sheet = job.sheet.get();
  for (const PlannedWrite& write : job.writes) {
    (write.kind == PlannedWrite::Kind::SheetCopy ? disc.cueCopy : disc.imageCopy) = write.path;
  }
  return runDisc(disc, runLog);
}

bool repairEmbeddedDisc(const Job& job, RunLog& runLog, RipOutcome* outcome) {
  const std::string& name = job.heading;
  Disc disc;
  std::string why;
  if (job.input->kind != InputKind::Flac || job.writes.empty()) return false;
  switch (readEmbeddedCueSheet(name, &disc.tracks, &why)) {
    case EmbeddedCueSheet::None:
      return false;
    case EmbeddedCueSheet::Invalid:
      std::cout << "Cue sheet of " << name << ": " << why << std::endl;
      *outcome = {};
      return true;
    case EmbeddedCueSheet::Found:
      break;
  }
  disc.heading = name;
  disc.image = job.input.get();
  disc.imageName = name;
  disc.imageCopy = job.writes.front().path;
  *outcome = runDisc(disc, runLog);
  return true;
}

std::string discImageHint(const std::string& name) {
  // The sheet a ripper writes beside the image: its stem, ".cue".
  const std::string cue = fixedCopyName(name, ".cue");
  struct stat info {};
  if (isCueSheetName(name) || ::stat(cue.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return name + " may be a whole disc image: name its cue sheet instead (bitmend " + cue + ")";
}
