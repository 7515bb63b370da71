// WAVE files whose samples sit among other chunks (LIST, bext, id3, JUNK,
// fact and the like, before or after the data chunk), as converters and
// taggers write them: the walk over their chunk list, the RF64 form whose
// sizes stand in a ds64 chunk, and the format chunk of the extensible form
// read as the plain one. Their copy, the file itself with its sample bytes
// replaced by the repaired ones, is writeWaveCopy's (wave_source.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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
  // chunk), which the header checks take as they always have. An RF64
  // file's ds64 is such a chunk.
  bool otherChunks = false;
};

// The ds64 chunk that starts an RF64 file: the RIFF's and the data chunk's
// sizes in 64 bits, for the 32-bit fields that say 0xFFFFFFFF; then a
// sample count and a table of other chunks' sizes, which are not used.
inline constexpr std::size_t kDs64Bytes = 28;
struct Ds64Sizes {
  std::uint64_t riffSize = 0;
  std::uint64_t dataSize = 0;
};
// Reads the sizes from the first kDs64Bytes of a ds64 chunk's body.
Ds64Sizes readDs64(const std::uint8_t* body);

// The size a 32-bit RIFF or data size field of an RF64 file stands for:
// the ds64's where the field says 0xFFFFFFFF, the field's own where it
// agrees with the ds64's; nullopt where the two disagree, which no writer
// does and leaves the file's extent unknown.
std::optional<std::uint64_t> rf64Size(std::uint32_t field, std::uint64_t ds64Size);

// Reads `count` bytes at `offset` of the file; false when they cannot be
// read, with errno set (0 for an early end).
using WaveReadFunction =
    std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t count)>;

enum class WaveChunkWalk { WellFormed, NotWellFormed, ReadFailed };

// Whether `head`, a file's first `length` bytes, starts "RIFF" or "RF64",
// then SIZE and "WAVE": what is taken for a WAVE file.
bool isWaveHead(const std::uint8_t* head, std::size_t length);

// Walks the chunk list of a file of `fileSize` bytes. It is well formed
// when the file starts "RIFF" SIZE "WAVE", the RIFF ends within the file,
// every chunk (an id of four printable characters, its size, its body and
// a pad byte where the size is odd) lies inside the RIFF and the last ends
// where the RIFF does, there are at most kMaxWaveChunks, and there is one
// fmt chunk of at least 16 bytes and after it one data chunk. Bytes after
// the end of the RIFF are no chunk and are not looked at. An RF64 file
// ("RF64" SIZE "WAVE") is well formed on the same terms when its first
// chunk is a ds64 of at least kDs64Bytes, the RIFF's and the data chunk's
// sizes taken from it (rf64Size) and the data size within 32 bits, as a
// CD's audio is. Reads nothing but the RIFF header, the chunk headers and
// the ds64's sizes, and never past the file's end.
WaveChunkWalk walkWaveChunks(std::uint64_t fileSize, const WaveReadFunction& read,
                             WaveChunkLayout* layout);

// The format tag of WAVE_FORMAT_EXTENSIBLE, whose format chunk says what
// its samples are in a subformat after the plain fields.
inline constexpr std::uint16_t kExtensibleFormatTag = 0xFFFE;
// The bytes an extensible format chunk has: the 16 plain ones, the size
// of the extension (22), the valid bits a sample, the channel
// mask and the subformat's 16-byte GUID.
inline constexpr std::size_t kExtensibleFormatBytes = 40;

// Whether the format chunk's first `length` bytes `body` are the
// extensible form of 16-bit PCM in 2 channels at 44,100 Hz: its extension
// of 22 bytes whole inside the chunk, the subformat PCM's, 16 valid bits a
// sample, any channel mask. The byte rate and the block align are left to
// the header checks, as a plain chunk's are.
bool isExtensibleCdPcm(const std::uint8_t* body, std::size_t length);

// The first 16 bytes of the format chunk `body` (`length` bytes, at least
// 16) as a plain chunk has them: the same, but that the extensible form of
// CD PCM gets the plain form's tag 1. Any other extensible chunk keeps its
// tag, which the header checks refuse as they always have.
void plainFormatFields(const std::uint8_t* body, std::size_t length, std::uint8_t* out);
