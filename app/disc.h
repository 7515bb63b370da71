// Disc images: a whole CD in one WAVE or FLAC file, its tracks told by a
// cue sheet beside it or by the FLAC file's own CUESHEET block. Each track
// is identified by the size its own rip would have and scanned and reported
// exactly as that rip would be; the image gets one copy (and a sheet, a
// copy of itself naming it), or none when no track needed a repair.
#pragma once

#include <string>
#include <vector>

#include "app/outcome.h"

struct EmbeddedSheet;

// Whether `name` is taken as a cue sheet: it ends in ".cue", in any case.
bool isCueSheetName(const std::string& name);

// What a cue sheet's run came to: its disc image's run, or, for a sheet
// of one FILE line for each track, those files (relative paths taken from
// the sheet's folder), which are the album run the caller makes.
struct CueSheetRun {
  RipOutcome outcome;
  std::vector<std::string> trackFiles;
};

// The run of a cue sheet: the disc image its one FILE line names, or the
// per-track files it names. A sheet that cannot be read whole, or a FILE
// that cannot be opened, gets one line naming the sheet and the line, and
// nothing is written.
CueSheetRun repairCueSheet(const std::string& cueName);

// For a file of no track's size: when its load found a CUESHEET block in
// it (`sheet`), runs it as a disc image with that sheet and returns true
// with the run's outcome; false, having printed nothing, when it holds none.
bool repairEmbeddedDisc(const std::string& name, const EmbeddedSheet& sheet, RipOutcome* outcome);

// The line for standard error when the file `name`, of no track's size, has
// a cue sheet of its own stem beside it (it may be a disc image); empty
// otherwise.
std::string discImageHint(const std::string& name);
