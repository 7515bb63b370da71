// Disc images: a whole CD in one WAVE or FLAC file, its tracks told by a
// cue sheet beside it or by the FLAC file's own CUESHEET block. Each track
// is identified by the size its own rip would have and scanned and reported
// exactly as that rip would be; the image gets one copy (and a sheet, a
// copy of itself naming it), or none when no track needed a repair.
#pragma once

#include <string>

#include "app/outcome.h"

struct EmbeddedSheet;
struct Job;
class Report;
class RunLog;

// The run of a planned disc: the image its sheet's one FILE line names,
// its tracks, then its copies, both written in full before either is put
// in place.
RipOutcome repairDisc(const Job& job, Report& report, RunLog& runLog);

// For a rip of no track's size: when its load found a CUESHEET block in it
// (`sheet`), runs it as a disc image with that sheet and returns true with
// the run's outcome; false, having printed nothing, when it holds none.
bool repairEmbeddedDisc(const Job& job, const EmbeddedSheet& sheet, Report& report, RunLog& runLog,
                        RipOutcome* outcome);

// The line for standard error when the file `name`, of no track's size, has
// a cue sheet of its own stem beside it (it may be a disc image); empty
// otherwise.
std::string discImageHint(const std::string& name);

// "01", "12": a track's number as sheets and reports write it.
std::string twoDigits(unsigned number);
