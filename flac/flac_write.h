// Writing the repaired image as a FLAC copy by frame surgery on the input:
// what the repair did not touch is copied byte for byte, the frames it
// changed are encoded again.
#pragma once

#include <string>

#include "flac/flac_state.h"
#include "image/audio_image.h"
#include "repair/repair.h"

// Writes the copy of the FLAC rip held in `image` and `flac` to `fd` (a new
// file open for writing, positioned at 0):
// the input's bytes in front of its frames, every metadata block as it is
// but for STREAMINFO (MD5 signature, frame sizes, sample count) and
// SEEKTABLE (offsets), then each frame, copied from the input where none of
// its samples was repaired and encoded again from the image where a run in
// `record` raised one (the record is folded into `flac` and its memory
// given back: a noise rip makes hundreds of thousands of runs, megabytes
// that would otherwise stand beside the copy's encoders), then the bytes
// after the last frame.
// Every copied frame's header and CRC-16 are checked, and every encoded
// frame is decoded and held to the image. False when anything failed, with
// the reason in `err`, or left empty where a system call failed (errno).
bool writeFlacCopy(int fd, const AudioImage& image, FlacState& flac, RepairRecord& record,
                   std::string* err);
