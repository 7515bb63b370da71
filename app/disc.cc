// The disc image run: the sheet read and checked, the image loaded (a WAVE
// image's damaged tracks only as their turn comes), its tracks laid out,
// each reported under "NAME, track NN:", then the one copy.
#include "app/disc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <string_view>
#include <vector>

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

// Far more than any ripper writes (a sheet of 99 tracks with every kind of
// line is a few KiB); what lies past it is not read.
constexpr std::size_t kMaxCueSheetBytes = std::size_t{1} << 20;
constexpr std::string_view kCueCopyEnding = "_fixed.cue";

// The folder part of `name` with its slash, or empty.
std::string folderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string baseOf(const std::string& name) {
  return name.substr(folderOf(name).size());
}

std::string twoDigits(unsigned number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

// A disc image and the tracks it is cut into.
struct Disc {
  // The name given: the sheet, or the FLAC file holding it.
  std::string heading;
  std::string imageName;
  CueFile tracks;
  // For a sheet beside the image: its name, text and reading, for its copy.
  std::string cueName;
  std::string cueText;
  CueSheet sheet;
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

struct DiscCopies {
  std::string image;  // in the sheet's folder, named after the image
  std::string cue;    // beside the sheet, named after it; empty for none
  std::string cueText;
};

// The copies' names and the sheet's copy; false, having said why, when a
// copy would land on a named file or the sheet cannot name its copy.
bool planCopies(const Disc& disc, DiscCopies* copies) {
  const std::string folder = folderOf(disc.cueName.empty() ? disc.heading : disc.cueName);
  copies->image = folder + fixedCopyName(baseOf(disc.imageName), loadedCopyEnding());
  if (!disc.cueName.empty()) {
    copies->cue = fixedCopyName(disc.cueName, kCueCopyEnding);
    std::string why;
    if (!rewriteCueFileNames(disc.cueText, disc.sheet, {baseOf(copies->image)}, &copies->cueText,
                             &why)) {
      std::cout << sheetFault(disc) << why << std::endl;
      return false;
    }
  }
  for (const std::string* copy : {&copies->image, &copies->cue}) {
    for (const std::string* named : {&disc.imageName, &disc.cueName}) {
      if (copy->empty() || named->empty() || resolvedPath(*copy) != resolvedPath(*named)) continue;
      std::cout << "Disc image " << disc.heading << " refused: its copy " << *copy
                << " would replace the named file " << *named << "!" << std::endl;
      return false;
    }
  }
  return true;
}

// One track's report under its heading, scanned as its own rip would be
// when it is a damaged track; its runs go into the disc's record counted
// from the disc's first frame. False, having said why, when its samples
// cannot be read.
bool reportTrack(const Disc& disc, const CueTrackRange& range) {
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
  resetRepairCounts();
  resetProgressDisplay();
  const std::size_t firstRun = repairedRuns.size();
  if (!narrowImageToTrack(firstFrame, trackFrames, track)) return true;
  scanAndReport(name, trackFrames);
  widenImageToDisc();
  shiftRepairedRuns(firstRun, firstFrame);
  return true;
}

// The copy of the image and of its sheet; false when either failed.
bool writeCopies(const DiscCopies& copies) {
  if (!writeCopyAs(copies.image)) return false;
  if (copies.cue.empty()) return true;
  std::string why;
  const auto* text = reinterpret_cast<const std::uint8_t*>(copies.cueText.data());
  if (writeFileReplacing(copies.cue, text, copies.cueText.size(), &why)) return true;
  std::cout << "ERROR writing new file!" << std::endl;
  std::cerr << "bitmend: cannot write " << copies.cue << ": " << why << std::endl;
  return false;
}

// The loaded image's run: its layout, the tracks' reports, the copy.
RipOutcome runLoadedDisc(const Disc& disc) {
  const std::time_t start = std::time(nullptr);
  const std::uint64_t audioFrames = std::min(declaredFrameCount(), heldFrameCount());
  CueLayout layout;
  std::string why;
  if (!layOutCueTracks(disc.tracks, audioFrames, &layout, &why)) {
    std::cout << sheetFault(disc) << why << std::endl;
    return {};
  }
  DiscCopies copies;
  if (!planCopies(disc, &copies)) return {};

  resetRepairState();
  runLogHeadsEachRip = true;
  for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
    if (i > 0) std::cout << std::endl;
    // A disc whose samples cannot be read gets no copy.
    if (!reportTrack(disc, layout.tracks[i])) return {true, false};
  }
  std::cout << std::endl;
  bool done = true;
  if (repairedRuns.empty()) {
    std::cout << "No track needs a repair: no copy written." << std::endl;
  } else {
    std::cout << "Writing fixed file..." << std::endl;
    done = writeCopies(copies);
  }
  const std::time_t end = std::time(nullptr);
  std::cout << static_cast<long long>(std::difftime(end, start)) << " seconds elapsed" << std::endl;
  return {true, done};
}

RipOutcome runDisc(const Disc& disc) {
  LoadFailure failure;
  if (!loadDiscImage(disc.imageName, &failure)) {
    printLoadFailure(failure);
    return {};
  }
  const RipOutcome outcome = runLoadedDisc(disc);
  releaseRip();
  return outcome;
}

// Reads the sheet, at most kMaxCueSheetBytes of it; false, having said why,
// when it cannot be opened, read or understood.
bool readCueSheet(const std::string& cueName, std::string* text, CueSheet* sheet) {
  RipFile file;
  std::string why;
  if (!openRip(cueName, file, &why)) {
    printLoadFailure(cannotOpen(cueName, why));
    return false;
  }
  text->resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kMaxCueSheetBytes)));
  if (!readFully(file.fd, reinterpret_cast<std::uint8_t*>(text->data()), text->size(), 0)) {
    printLoadFailure(cannotOpen(cueName, readFailureReason(errno)));
    return false;
  }
  if (!parseCueSheet(*text, sheet, &why)) {
    std::cout << sheetAt(cueName) << why << std::endl;
    return false;
  }
  if (file.size > kMaxCueSheetBytes) {
    const auto lines = static_cast<unsigned>(std::count(text->begin(), text->end(), '\n'));
    std::cout << sheetAt(cueName) << "line " << lines + 1
              << ": the sheet goes on past 1 MiB, which no cue sheet does" << std::endl;
    return false;
  }
  return true;
}

// Where each FILE line points, relative paths taken from the sheet's
// folder; false, having said why, when one cannot be opened as a file or
// is the sheet itself.
bool openSheetFiles(const std::string& cueName, const CueSheet& sheet,
                    std::vector<std::string>* paths) {
  for (const CueFile& file : sheet.files) {
    const std::string path = file.path.front() == '/' ? file.path : folderOf(cueName) + file.path;
    const std::string at = sheetAt(cueName) + "line " + std::to_string(file.line) + ": ";
    if (resolvedPath(path) == resolvedPath(cueName)) {
      std::cout << at << "FILE names the cue sheet itself" << std::endl;
      return false;
    }
    RipFile probe;
    std::string why;
    if (!openRip(path, probe, &why)) {
      std::cout << at << "cannot open " << path << ": " << why << std::endl;
      return false;
    }
    paths->push_back(path);
  }
  return true;
}

}  // namespace

bool isCueSheetName(const std::string& name) {
  constexpr std::string_view kType = ".cue";
  if (name.size() <= kType.size()) return false;
  const std::string_view type = std::string_view(name).substr(name.size() - kType.size());
  return std::equal(type.begin(), type.end(), kType.begin(),
                    [](char a, char b) { return (a | 0x20) == b; });
}

CueSheetRun repairCueSheet(const std::string& cueName) {
  Disc disc;
  std::vector<std::string> paths;
  if (!readCueSheet(cueName, &disc.cueText, &disc.sheet) ||
      !openSheetFiles(cueName, disc.sheet, &paths))
    return {};
  if (disc.sheet.files.size() > 1) {
    // Per-track rips with their sheet: each FILE must be one track's.
    for (const CueFile& file : disc.sheet.files) {
      if (file.tracks.size() == 1) continue;
      std::cout << sheetAt(cueName) << "line " << file.tracks[1].trackLine
                << ": a sheet of several FILE lines must give each FILE one track" << std::endl;
      return {};
    }
    return {{}, paths};
  }
  disc.heading = cueName;
  disc.imageName = paths.front();
  disc.tracks = disc.sheet.files.front();
  disc.cueName = cueName;
  return {runDisc(disc), {}};
}

bool repairEmbeddedDisc(const std::string& name, const EmbeddedSheet& sheet, RipOutcome* outcome) {
  Disc disc;
  switch (sheet.kind) {
    case EmbeddedCueSheet::None:
      return false;
    case EmbeddedCueSheet::Invalid:
      std::cout << "Cue sheet of " << name << ": " << sheet.why << std::endl;
      *outcome = {};
      return true;
    case EmbeddedCueSheet::Found:
      break;
  }
  disc.tracks = sheet.file;
  disc.heading = name;
  disc.imageName = name;
  *outcome = runDisc(disc);
  return true;
}

std::string discImageHint(const std::string& name) {
  // The sheet a ripper writes beside the image: its stem, ".cue".
  const std::string cue = fixedCopyName(name, ".cue");
  struct stat info {};
  if (isCueSheetName(name) || ::stat(cue.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return name + " may be a whole disc image: name its cue sheet instead (bitmend " + cue + ")";
}
