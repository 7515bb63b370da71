// The cue sheet a ripper embeds in a WavPack disc image: the APEv2 tag's
// "Cuesheet" item, read through the descriptor the load has open and put
// in the form of a cue sheet's one FILE, as a FLAC image's CUESHEET block
// is.
#pragma once

#include <cstdint>
#include <string>

#include "flac/flac_cuesheet.h"
#include "image/file_io.h"

// The sheet of the WavPack file open as `fd`, whose bytes after its last
// block are [trailerAt, fileEnd): None when it has no APEv2 tag there or
// the tag no Cuesheet item; Found with its one FILE's tracks, named
// `path`; Invalid, with why in `why`, when the item is no cue sheet of one
// file. A read that fails counts as no tag.
EmbeddedCueSheet wavpackCueSheet(const FileIo& io, int fd, std::uint64_t trailerAt,
                                 std::uint64_t fileEnd, const std::string& path, CueFile* file,
                                 std::string* why);
