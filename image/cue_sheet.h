// Reading the cue sheet a ripper writes beside a disc image, laying its
// tracks out over the image's samples, and writing the same sheet naming
// other files. Only the few lines rippers write are taken; anything else is
// refused with the line it is on, so a sheet is either understood whole or
// not used at all. Nothing here prints: a failure comes back as one line in
// `err`, "line N: WHAT", for the caller to put the sheet's name in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/cue_track.h"

// No line a ripper writes comes near this; a longer one is garbage, refused
// before anything of it is kept.
inline constexpr std::size_t kMaxCueLineBytes = 4096;

struct CueFile {
  std::string path;  // as written (its bytes), without its quotes
  std::string type;  // the type word as written: WAVE, FLAC, BINARY, ...
  unsigned line = 0;
  // Where the path stands in the sheet's text, quotes included when it has
  // them: what rewriteCueFileNames replaces.
  std::size_t pathAt = 0;
  std::size_t pathLength = 0;
  std::vector<CueTrack> tracks;  // at least one, INDEX 01s increasing
};

struct CueSheet {
  std::vector<CueFile> files;  // in the sheet's order, at least one
};

// Reads `text`, the whole cue sheet, as bytes: LF or CRLF line ends, a
// UTF-8 byte order mark or none, the text up to a Ctrl-Z that ends it.
// Keywords and times are ASCII; other bytes (UTF-8, or a code page) are
// kept as they stand, so a FILE path is its bytes. A sheet behind a UTF-16
// byte order mark (either order) is read as its UTF-8, and its FILE paths
// are UTF-8; pathAt and pathLength still count the sheet's own bytes. On
// failure returns false with one line in `err` and `sheet` left empty.
bool parseCueSheet(std::string_view text, CueSheet* sheet, std::string* err);

// A track's samples in its FILE's audio: [first, end), counted in frames
// of both channels (4 bytes each in a CD WAVE).
struct CueTrackRange {
  unsigned number = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

struct CueLayout {
  // The audio before track 1's INDEX 01 (a hidden first track): [0, hidden).
  // Kept as it is and not scanned; 0 when the first track starts the audio.
  std::uint64_t hidden = 0;
  std::vector<CueTrackRange> tracks;
};

// Lays the tracks of `file` over audio of `audioSamples` samples: track N
// runs from its INDEX 01 to track N+1's INDEX 01, the last to the end of
// the audio, as per-track rips with the gaps appended are cut. An index at
// or beyond the end of the audio makes the sheet malformed: false, with the
// index's line in `err`.
bool layOutCueTracks(const CueFile& file, std::uint64_t audioSamples, CueLayout* layout,
                     std::string* err);

// The sheet `text` (which parseCueSheet accepts, as `sheet`) with the path
// of its i-th FILE line replaced by `names[i]`, quoted; every other byte,
// line ends, byte order mark and what follows a closing Ctrl-Z included, as
// it was. A name is written in the sheet's encoding: UTF-16 for a UTF-16
// sheet, and Windows-1252 where the FILE's own path was not UTF-8 and the
// name (UTF-8) has a form in that code page. False, with the reason in
// `err`, when the counts differ, a name cannot stand in quotes (it holds a
// control character), a quote after the path would close it, or it would
// make its line longer than kMaxCueLineBytes, so that the sheet written
// always reads again.
bool rewriteCueFileNames(std::string_view text, const CueSheet& sheet,
                         const std::vector<std::string>& names, std::string* out, std::string* err);
