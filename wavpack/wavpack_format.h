// WavPack blocks as they stand in a file, read and written without the
// library: the 32-byte header every block starts with, the sub-blocks of
// its body, the checksum a block may end with, and the hybrid bit rate a
// block's profile implies. Every read stays inside the bytes it is handed,
// whatever a header or a sub-block claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kWavpackHeaderBytes = 32;
// A block's size as its header gives it (ckSize, the bytes after its first
// eight) is even and under 1 MiB; its stream version is one of these.
inline constexpr std::uint32_t kWavpackMostChunkBytes = 1u << 20;
inline constexpr unsigned kWavpackFirstVersion = 0x402, kWavpackLastVersion = 0x410;

// Header flags this program reads.
inline constexpr std::uint32_t kWvBytesStored = 0x3;  // bytes a sample, less one
inline constexpr std::uint32_t kWvMono = 0x4;
inline constexpr std::uint32_t kWvHybrid = 0x8;
inline constexpr std::uint32_t kWvJointStereo = 0x10;
inline constexpr std::uint32_t kWvCrossDecorrelation = 0x20;
inline constexpr std::uint32_t kWvHybridShape = 0x40;
inline constexpr std::uint32_t kWvFloat = 0x80;
inline constexpr std::uint32_t kWvHybridBitrate = 0x200;
inline constexpr std::uint32_t kWvHybridBalance = 0x400;
inline constexpr std::uint32_t kWvInitialBlock = 0x800;
inline constexpr std::uint32_t kWvFinalBlock = 0x1000;
inline constexpr std::uint32_t kWvShiftMask = 0x1fu << 13;
inline constexpr std::uint32_t kWvRateMask = 0xfu << 23;
inline constexpr unsigned kWvRateShift = 23;
inline constexpr std::uint32_t kWvFalseStereo = 0x40000000;
inline constexpr std::uint32_t kWvHasChecksum = 0x10000000;
inline constexpr std::uint32_t kWvDsd = 0x80000000u;

// Sub-block ids, without their size flags.
inline constexpr unsigned kWvIdMask = 0x3f;
inline constexpr unsigned kWvIdOptional = 0x20;
inline constexpr unsigned kWvIdHybridProfile = 0x06;
inline constexpr unsigned kWvIdMd5 = 0x26;
inline constexpr unsigned kWvIdBlockChecksum = 0x2f;

struct WvBlockHeader {
  std::uint32_t bytes = 0;  // the whole block's, header included
  unsigned version = 0;
  std::uint64_t index = 0;  // its first sample in the stream
  bool totalKnown = false;
  std::uint64_t total = 0;  // the stream's samples, where known
  std::uint32_t samples = 0;
  std::uint32_t flags = 0;
  std::uint32_t crc = 0;
};

// Whether `bytes` (at least kWavpackHeaderBytes) start a block as a reader
// looking for one would take it: "wvpk", an even size under 1 MiB, a
// version this program decodes.
bool looksLikeWavpackHeader(const std::uint8_t* bytes, std::size_t length);

// Reads the header at `bytes`; null when it is one, or why it is none.
const char* parseWavpackHeader(const std::uint8_t* bytes, std::size_t length,
                               WvBlockHeader& header);

// The header's block index and stream sample count, set in place.
void setWavpackIndex(std::uint8_t* block, std::uint64_t index);
void setWavpackTotal(std::uint8_t* block, bool known, std::uint64_t total);

// One sub-block of a block's body: its id byte (size flags included),
// where it starts in the block, and its header and data lengths (the data
// without the pad byte of an odd size).
struct WavpackSubBlock {
  unsigned id = 0;
  std::uint32_t at = 0;
  std::uint32_t headerBytes = 0;
  std::uint32_t dataBytes = 0;
  std::uint32_t totalBytes = 0;  // header and padded data
  unsigned kind() const { return id & kWvIdMask; }
  std::uint32_t dataAt() const { return at + headerBytes; }
};

// The sub-blocks of the block of `length` bytes at `block` (its header's
// size); false when one runs past its end.
bool wavpackSubBlocks(const std::uint8_t* block, std::size_t length,
                      std::vector<WavpackSubBlock>& subBlocks);

// Whether a sub-block holds the block's audio (its decorrelation, entropy,
// hybrid and bit stream data), which a block encoded again replaces; every
// other sub-block (the RIFF header and trailer, the configuration, the
// file's extension, the MD5 signature, channel information) belongs to the
// stream and is kept.
bool isWavpackAudioSubBlock(unsigned id);

enum class WavpackChecksum { None, Good, Bad };

// The block's own checksum, where its header says it has one: its last
// sub-block, over every 16-bit word in front of it.
WavpackChecksum checkWavpackChecksum(const std::uint8_t* block, std::size_t length);

// Computes the block's checksum again in place, in the size its checksum
// sub-block has (2 or 4 bytes); false when it has none.
bool resignWavpackBlock(std::uint8_t* block, std::size_t length);

// The hybrid bit rate, in 256ths of a bit a sample as the encoder is set up
// with it, that the block's header flags and ID_HYBRID_PROFILE data
// `profile` were written for; false when the profile is too short.
bool wavpackHybridBits(std::uint32_t flags, const std::uint8_t* profile, std::size_t length,
                       std::uint32_t& bits);

// The block `original` with its audio sub-blocks replaced by those of
// `encoded`, a block of the same samples encoded again: the header is the
// encoded block's (its flags and audio CRC go with its audio) with the
// original's block index and stream sample count; every other sub-block of
// the original is kept as it was, in its order, those in front of its first
// audio sub-block in front of the new audio and the rest after it; and the
// block ends in a checksum where the original did, of the same size,
// computed again. False when either block does not walk or the result
// would be too large for a block.
bool spliceWavpackBlock(const std::uint8_t* original, std::size_t originalLength,
                        const std::uint8_t* encoded, std::size_t encodedLength,
                        std::vector<std::uint8_t>& out);

// Puts `digest` into the block's MD5 sub-block and signs the block again
// where it has a checksum; false when it has no MD5 sub-block.
bool setWavpackMd5(std::uint8_t* block, std::size_t length, const std::uint8_t (&digest)[16]);
// Where the block's MD5 sub-block's 16 bytes start in it; 0 when it has none.
std::size_t wavpackMd5At(const std::uint8_t* block, std::size_t length);
