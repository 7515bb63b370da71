// The cue sheet a ripper embeds in a disc image's FLAC file, put in the
// form of a cue sheet's FILE: its tracks' numbers and INDEX positions. It
// is the CUESHEET metadata block, or, in a file without one, the whole text
// of a cue sheet in a CUESHEET Vorbis comment, as some players tag an
// image. The load reads both with the file's other metadata blocks,
// through the descriptor it has open, so that only a FLAC file is ever
// asked for one. Either is held to the rules a cue sheet beside the image
// is (image/cue_rules.h).
#pragma once

#include <FLAC/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/cue_sheet.h"

enum class EmbeddedCueSheet {
  None,     // the file holds no sheet (or is no FLAC file)
  Found,    // `file` has its tracks
  Invalid,  // it holds one that cannot lay out a CD's tracks: `why` says why
};

// What the load of a FLAC file of no track's size found of its sheet.
struct EmbeddedSheet {
  EmbeddedCueSheet kind = EmbeddedCueSheet::None;
  CueFile file;
  std::string why;
};

// The sheet of the FLAC file `path`, of `samples` samples: its CUESHEET
// block `block` (null for a file without one), or, without a block, the
// text of its CUESHEET tag, `tags` holding the value of each such Vorbis
// comment. Where both are there, the block is the sheet. The tracks of
// `file` have their positions in CD frames, lines only when read from a
// tag's text, and no lead-out; every INDEX 01 is inside the audio.
EmbeddedSheet embeddedSheetOf(const FLAC__StreamMetadata* block,
                              const std::vector<std::string>& tags, const std::string& path,
                              std::uint64_t samples);
