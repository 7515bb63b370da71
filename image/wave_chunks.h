// WAVE files whose samples sit among other chunks (LIST, bext, id3, JUNK,
// fact and the like, before or after the data chunk), as converters and
// taggers write them: the walk over their chunk list. Their copy, the file
// itself with its sample bytes replaced by the repaired ones, is
// writeWaveCopy's (wave_source.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// No file a converter or tagger writes has more chunks than this; a list
// that claims more is garbage (a run of zero bytes walks as a chunk every
// eight bytes), and is not walked to its end.
inline constexpr unsigned kMaxWaveChunks = 64;

// The bytes around the samples a copy keeps, in memory from the load to the
// write. A tag with a cover picture may take a few MiB; a file with more
// than this around its samples is not taken, so that memory stays within
// the image and a little.
inline constexpr std::uint64_t kMaxBytesAroundSamples = std::uint64_t{16} << 20;

// Where a well-formed chunk list has its format and its samples.
struct WaveChunkLayout {
  std::uint64_t formatAt = 0;  // the fmt chunk's body
  std::uint32_t formatSize = 0;
  std::uint64_t samplesAt = 0;  // the data chunk's body: the first sample byte
  std::uint32_t dataSize = 0;
  // Whether the list holds any chunk but the one fmt and the one data. A
  // list that does not is the canonical form (with a 16- or 18-byte format
  // chunk), which the header checks take as they always have.
  bool otherChunks = false;
};

// Reads `count` bytes at `offset` of the file; false when they cannot be
// read, with errno set (0 for an early end).
using WaveReadFunction =
    std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t count)>;

enum class WaveChunkWalk { WellFormed, NotWellFormed, ReadFailed };

// Walks the chunk list of a file of `fileSize` bytes. It is well formed
// when the file starts "RIFF" SIZE "WAVE", the RIFF ends within the file,
// every chunk (an id of four printable characters, its size, its body and
// a pad byte where the size is odd) lies inside the RIFF and the last ends
// where the RIFF does, there are at most kMaxWaveChunks, and there is one
// fmt chunk of at least 16 bytes and after it one data chunk. Bytes after
// the end of the RIFF are no chunk and are not looked at. Reads nothing but
// the RIFF header and the chunk headers, and never past the file's end.
WaveChunkWalk walkWaveChunks(std::uint64_t fileSize, const WaveReadFunction& read,
                             WaveChunkLayout* layout);
