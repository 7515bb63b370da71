// Writing the repaired image as a WavPack copy block by block: what the
// repair did not touch is copied byte for byte, the blocks it changed are
// encoded again with the stream's own settings.
#pragma once

#include <string>

#include "image/audio_image.h"
#include "repair/repair.h"
#include "wavpack/wavpack_state.h"

// Writes the copy of the WavPack rip held in `image` and `state` to `fd`
// (a new file open for writing, positioned at 0), and for a hybrid rip the
// copy of its correction file to `correctionFd` (-1 otherwise): each block
// in order, copied from the input where none of its samples was repaired
// and encoded again from the image where a run in `record` raised one (the
// record is folded into `state` and its memory given back), the MD5
// sub-block holding the signature of the repaired audio, then the bytes
// after the last block. Every copied block is held to the checksum of its
// bytes at the load, and every encoded block is decoded and held to the
// image. False when anything failed, with the reason in `err`, or left
// empty where a system call failed (errno).
bool writeWavpackCopy(int fd, int correctionFd, const AudioImage& image, WavpackState& state,
                      RepairRecord& record, std::string* err);
