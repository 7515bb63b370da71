// The cue sheet a ripper embeds in a disc image's FLAC file, as a CUESHEET
// metadata block, read through libFLAC's metadata interface and put in the
// form of a cue sheet's FILE: its tracks' numbers and INDEX positions.
#pragma once

#include <string>

#include "image/cue_sheet.h"

enum class EmbeddedCueSheet {
  None,     // the file holds no CUESHEET block (or is no FLAC file)
  Found,    // `file` has its tracks
  Invalid,  // it holds one that cannot lay out a CD's tracks: `err` says why
};

// Reads the CUESHEET block of the FLAC file `path`. The tracks of `file`
// have their positions in CD frames and no line numbers; the lead-out is
// left out.
EmbeddedCueSheet readEmbeddedCueSheet(const std::string& path, CueFile* file, std::string* err);
