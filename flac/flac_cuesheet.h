// The cue sheet a ripper embeds in a disc image's FLAC file, as a CUESHEET
// metadata block, put in the form of a cue sheet's FILE: its tracks'
// numbers and INDEX positions. The load reads the block with the file's
// other metadata blocks, through the descriptor it has open, so that only
// a FLAC file is ever asked for one.
#pragma once

#include <FLAC/format.h>

#include <string>

#include "image/cue_sheet.h"

enum class EmbeddedCueSheet {
  None,     // the file holds no CUESHEET block (or is no FLAC file)
  Found,    // `file` has its tracks
  Invalid,  // it holds one that cannot lay out a CD's tracks: `err` says why
};

// What the load of a FLAC file of no track's size found of its sheet.
struct EmbeddedSheet {
  EmbeddedCueSheet kind = EmbeddedCueSheet::None;
  CueFile file;
  std::string why;
};

// The tracks of the CUESHEET block `block` (null for a file without one)
// of the FLAC file `path`. The tracks of `file` have their positions in CD
// frames and no line numbers; the lead-out is left out.
EmbeddedCueSheet cueSheetTracks(const FLAC__StreamMetadata* block, const std::string& path,
                                CueFile* file, std::string* err);
