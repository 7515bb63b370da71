// The copy of a WAVE rip, and a disc image's WAVE file read in part: the
// frames of the tracks that are scanned are read into the image when their
// turn comes, and the copy is the file with those frames replaced, every
// other byte copied from the file by the kernel.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

#include "image/audio_image.h"
#include "image/writer.h"

// Reads frames [first, first + count) into `image` from its source; at
// once true when the image has no source (it was read whole) or holds them
// already. False with the reason in `err` when the file cannot give them.
bool readWaveImageFrames(AudioImage& image, std::uint64_t first, std::uint64_t count,
                         std::string* err);

// Writes the image's bytes [from, to) at the position of `fd`: the ranges
// read into the image from the image, the others copied from the source
// through its io.copyRange, or read and written where that cannot copy.
// False with the reason in `err`.
bool writeImageSpan(const AudioImage& image, int fd, std::uint64_t from, std::uint64_t to,
                    std::string* err);

// What writes the copy of the WAVE rip loaded into `image` (which must
// outlive it) into a new file: the image as it is; for a rip read from
// among other chunks, the original's bytes before its samples, the repaired
// samples and the bytes after them; for a disc image read in part, the file
// with the frames read as the image has them.
FillFunction waveCopyFill(const AudioImage& image);

// Puts the copy of the WAVE rip in `image` at `path` through
// writeFileReplacing: the image as it is; for a rip read from among other chunks, the
// original's bytes before its samples, the repaired samples and the bytes
// after them; for a disc image read in part, the file with the frames read
// as the image has them. False with the reason in `err`.
bool writeWaveCopy(const AudioImage& image, const std::string& path, std::string* err);
