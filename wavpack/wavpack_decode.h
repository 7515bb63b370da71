// Every pass over a WavPack stream's blocks: read from the input (and the
// correction file), their checksums held to the load's or, at the load,
// taken, each block's own checksum checked, decoded on the pool into the
// image or into scratch, and the MD5 signature of the audio taken in order
// beside them. A window of blocks is decoded at a time, each block writing
// only its own samples, so the bytes do not depend on the number of
// workers, and a fault is always the first block's in the stream's order.
#pragma once

#include <nettle/md5.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flac/flac_io.h"
#include "wavpack/wavpack_state.h"

// What went wrong in a pass: the stream itself (`damage`), a read
// (`unreadable`, the system's reason), or the input changed since the load.
struct WavpackFault {
  const char* damage = nullptr;
  std::string unreadable;
};

// One pass over blocks [from, to) of `blocks`.
struct WavpackPass {
  int input = -1;
  int correction = -1;  // -1 when the stream has no correction file
  FlacIo io;
  // Where the samples go: the image's first sample byte, or null, when
  // they are decoded into scratch and dropped (a disc image's check).
  std::uint8_t* image = nullptr;
  // Blocks whose samples the image holds already: signed from `held`'s
  // image, not decoded. Null where none are.
  const std::vector<char>* held = nullptr;
  const std::uint8_t* heldImage = nullptr;
  // Signs the samples in order, where not null.
  md5_ctx* sign = nullptr;
  // At the load: each block's checksums and MD5 flag are taken, not
  // checked against the load's.
  bool indexing = false;
};

// Runs the pass; false, with what went wrong in `fault`, at the first
// block in order that failed.
bool runWavpackPass(std::vector<WavpackBlock>& blocks, std::size_t from, std::size_t to,
                    const WavpackPass& pass, WavpackFault& fault);

// Reads the stretch `bytes` of `fd` and holds it to its checksum; false,
// with errno set where a read failed (0 for a changed file), otherwise.
bool readWavpackBytes(const FlacIo& io, int fd, const WavpackBytes& bytes,
                      std::vector<std::uint8_t>& out);
