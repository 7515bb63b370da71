// The block header, the sub-block walk, the block checksum and the hybrid
// profile, as the format lays them out (all little-endian).
#include "wavpack/wavpack_format.h"

#include <cstring>

namespace {

// The top two bits of a sub-block's id byte say how its size is written: 0x80 widens the word
// count from one byte to three, 0x40 marks the last data byte as padding. The id 0xa1 is thus
// sub-block 0x21 with a three-byte count.
constexpr unsigned kIdLarge = 0x80;
constexpr unsigned kIdOddSize = 0x40;

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would overflow
// a plain int.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

unsigned le16(const std::uint8_t* p) {
  return static_cast<unsigned>(p[0] | p[1] << 8);
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The checksum over the block's first `words` 16-bit words, as its
// encoder takes it.
std::uint32_t checksumOf(const std::uint8_t* block, std::size_t words) {
  // The sum wraps at 32 bits by design of the unsigned type: a single word of 1 gives 0xffffffff *
  // 3 + 1 = 0xfffffffe.
  std::uint32_t sum = 0xffffffffu;
  for (std::size_t i = 0; i < words; ++i) sum = sum * 3 + le16(block + 2 * i);
  return sum;
}

// The checksum sub-block, the last of the block: false when there is none
// or it is not where and what it must be.
bool checksumSubBlock(const std::uint8_t* block, std::size_t length, WavpackSubBlock& found) {
  std::vector<WavpackSubBlock> subBlocks;
  if (!wavpackSubBlocks(block, length, subBlocks) || subBlocks.empty()) return false;
  found = subBlocks.back();
  // An odd-size flag leaves 1 or 3 data bytes and is refused here, so callers need to tell only
  // the two sizes apart.
  return found.kind() == kWvIdBlockChecksum && (found.dataBytes == 2 || found.dataBytes == 4) &&
         found.at % 2 == 0;
}

}  // namespace

bool looksLikeWavpackHeader(const std::uint8_t* bytes, std::size_t length) {
  if (length < kWavpackHeaderBytes || std::memcmp(bytes, "wvpk", 4) != 0) return false;
  const std::uint32_t chunk = le32(bytes + 4);
  const unsigned version = le16(bytes + 8);
  // The upper bound is tested before 8 is added, so the addition cannot wrap. The smallest size
  // taken is 24, a header alone.
  return chunk % 2 == 0 && chunk < kWavpackMostChunkBytes && chunk + 8 >= kWavpackHeaderBytes &&
         version >= kWavpackFirstVersion && version <= kWavpackLastVersion;
}

// Checks the header alone and never compares the size it gives with `length`, so a caller must
// still make sure that header.bytes bytes are there before walking the body. On failure `header`
// may be partly filled.
const char* parseWavpackHeader(const std::uint8_t* bytes, std::size_t length,
                               WvBlockHeader& header) {
  if (length < kWavpackHeaderBytes) return "it ends inside a block header";
  if (std::memcmp(bytes, "wvpk", 4) != 0) return "a block does not start with wvpk";
  const std::uint32_t chunk = le32(bytes + 4);
  if (chunk % 2 != 0 || chunk >= kWavpackMostChunkBytes || chunk + 8 < kWavpackHeaderBytes)
    return "a block header gives an impossible size";
  header.version = le16(bytes + 8);
  if (header.version < kWavpackFirstVersion || header.version > kWavpackLastVersion)
    return "a block is of a stream version this program does not decode";
  header.bytes = chunk + 8;
  header.index = std::uint64_t{bytes[10]} << 32 | le32(bytes + 16);
  const std::uint32_t total = le32(bytes + 12);
  header.totalKnown = total != 0xffffffffu;
  // The upper byte counts whole 2^32 - 1 steps, so that the lower word is
  // never all ones for a known count.
  header.total =
      header.totalKnown ? std::uint64_t{total} + (std::uint64_t{bytes[11]} << 32) - bytes[11] : 0;
  header.samples = le32(bytes + 20);
  header.flags = le32(bytes + 24);
  header.crc = le32(bytes + 28);
  return nullptr;
}

// The index has 40 bits, the upper eight in byte 10; anything above is dropped. The block checksum
// covers the header, so a block that has one must be signed again after this or setWavpackTotal.
void setWavpackIndex(std::uint8_t* block, std::uint64_t index) {
  putLe32(block + 16, static_cast<std::uint32_t>(index));
  block[10] = static_cast<std::uint8_t>(index >> 32);
}

void setWavpackTotal(std::uint8_t* block, bool known, std::uint64_t total) {
  // Byte 11 keeps its old value here, which does no harm: the parser ignores it when the lower
  // word is all ones.
  if (!known) {
    putLe32(block + 12, 0xffffffffu);
    return;
  }
  // One is added for each whole 2^32 - 1, the inverse of the parser's subtraction. A total of
  // 0xffffffff is stored as 0x100000000, lower word 0 and byte 11 at 1, and reads back as 0 + 2^32
  // - 1.
  const std::uint64_t stored = total + total / 0xffffffffu;
  putLe32(block + 12, static_cast<std::uint32_t>(stored));
  block[11] = static_cast<std::uint8_t>(stored >> 32);
}

// Walks to `length`, not to the size in the header. A body of no bytes gives true and an empty
// list, and so does a length below the header's, which is why callers test that first. On false
// the list keeps the sub-blocks read so far.
bool wavpackSubBlocks(const std::uint8_t* block, std::size_t length,
                      std::vector<WavpackSubBlock>& subBlocks) {
  subBlocks.clear();
  std::size_t at = kWavpackHeaderBytes;
  while (at < length) {
    WavpackSubBlock sub;
    sub.id = block[at];
    sub.at = static_cast<std::uint32_t>(at);
    sub.headerBytes = (sub.id & kIdLarge) != 0 ? 4 : 2;
    // The bounds are tested by subtracting from `length`: `at` is below it here, so nothing wraps
    // whatever size is claimed.
    if (length - at < sub.headerBytes) return false;
    std::size_t words = block[at + 1];
    if ((sub.id & kIdLarge) != 0)
      words |= std::size_t{block[at + 2]} << 8 | std::size_t{block[at + 3]} << 16;
    const std::size_t padded = 2 * words;
    if (length - at - sub.headerBytes < padded) return false;
    // With no words there is no pad byte to take off, and the subtraction below would wrap.
    if ((sub.id & kIdOddSize) != 0 && padded == 0) return false;
    // The bytes 0x61 0x02 give 4 padded bytes, 3 of data and 6 in total.
    sub.dataBytes = static_cast<std::uint32_t>(padded - ((sub.id & kIdOddSize) != 0 ? 1 : 0));
    sub.totalBytes = static_cast<std::uint32_t>(sub.headerBytes + padded);
    subBlocks.push_back(sub);
    at += sub.totalBytes;
  }
  return true;
}

bool isWavpackAudioSubBlock(unsigned id) {
  // The mask keeps the optional bit 0x20, so ids such as 0x21 or 0x26 fall outside both ranges and
  // count as the stream's.
  const unsigned kind = id & kWvIdMask;
  // Decorrelation terms, weights and samples, entropy variables, the
  // hybrid profile, shaping weights, float and int32 information, the
  // three bit streams, and DSD data; 0x0d (channel information) and 0x01
  // (encoder information) describe the stream.
  return (kind >= 0x02 && kind <= 0x0c) || kind == 0x0e;
}

WavpackChecksum checkWavpackChecksum(const std::uint8_t* block, std::size_t length) {
  if (length < kWavpackHeaderBytes || (le32(block + 24) & kWvHasChecksum) == 0)
    return WavpackChecksum::None;
  WavpackSubBlock sub;
  if (!checksumSubBlock(block, length, sub)) return WavpackChecksum::Bad;
  // Sub-blocks start at 32 and advance by even steps, so at / 2 words cover exactly the bytes in
  // front of the checksum's own id byte.
  std::uint32_t sum = checksumOf(block, sub.at / 2);
  const std::uint8_t* stored = block + sub.dataAt();
  if (sub.dataBytes == 2) {
    // The two-byte form folds the upper half into the lower: 0x12345678 is stored as 0x5678 ^
    // 0x1234 = 0x444c.
    sum ^= sum >> 16;
    return le16(stored) == (sum & 0xffffu) ? WavpackChecksum::Good : WavpackChecksum::Bad;
  }
  return le32(stored) == sum ? WavpackChecksum::Good : WavpackChecksum::Bad;
}

// Must come after every other change to the block, header fields included, because the sum covers
// them all. On false the block is untouched.
bool resignWavpackBlock(std::uint8_t* block, std::size_t length) {
  WavpackSubBlock sub;
  if (length < kWavpackHeaderBytes || (le32(block + 24) & kWvHasChecksum) == 0 ||
      !checksumSubBlock(block, length, sub))
    return false;
  std::uint32_t sum = checksumOf(block, sub.at / 2);
  std::uint8_t* stored = block + sub.dataAt();
  if (sub.dataBytes == 2) {
    sum ^= sum >> 16;
    stored[0] = static_cast<std::uint8_t>(sum);
    stored[1] = static_cast<std::uint8_t>(sum >> 8);
  } else {
    putLe32(stored, sum);
  }
  return true;
}

bool wavpackHybridBits(std::uint32_t flags, const std::uint8_t* profile, std::size_t length,
                       std::uint32_t& bits) {
  const bool stereo = (flags & (kWvMono | kWvFalseStereo)) == 0;
  std::size_t at = 0;
  // The slow levels come first where the noise follows the bit rate.
  if ((flags & kWvHybridBitrate) != 0) at += stereo ? 4 : 2;
  if (length < at + (stereo ? 4 : 2)) return false;
  const auto acc0 = static_cast<std::int16_t>(le16(profile + at));
  const auto acc1 = stereo ? static_cast<std::int16_t>(le16(profile + at + 2)) : std::int16_t{0};
  // The encoder sets the accumulators from its rate less 568 (none below
  // that): both channels alike, or with joint stereo 128 moved from the
  // first to the second, or with balance the second at 256 or 0.
  int base = acc0;
  // Averaging cancels the joint stereo shift: 72 and 328 give 200, hence 768, or 3 bits a sample.
  // With balance the first channel alone is used.
  if (stereo && (flags & kWvHybridBalance) == 0) base = (acc0 + acc1) / 2;
  if (base < 0) return false;
  if ((flags & kWvFalseStereo) != 0) {
    // False stereo halves the sum: a base of 456 gives 1536 / 2 = 768, where other blocks would
    // get 1024.
    bits = static_cast<std::uint32_t>(base + 568 + 512) / 2;
    return true;
  }
  bits = static_cast<std::uint32_t>(base + 568);
  return true;
}

bool spliceWavpackBlock(const std::uint8_t* original, std::size_t originalLength,
                        const std::uint8_t* encoded, std::size_t encodedLength,
                        std::vector<std::uint8_t>& out) {
  std::vector<WavpackSubBlock> kept, fresh;
  if (originalLength < kWavpackHeaderBytes || encodedLength < kWavpackHeaderBytes ||
      !wavpackSubBlocks(original, originalLength, kept) ||
      !wavpackSubBlocks(encoded, encodedLength, fresh))
    return false;
  const bool signs = (le32(original + 24) & kWvHasChecksum) != 0;
  std::uint32_t checksumBytes = 0;
  if (signs) {
    // An original flagged as signed must end in a checksum sub-block, whose size the new one
    // copies.
    if (kept.empty() || kept.back().kind() != kWvIdBlockChecksum) return false;
    checksumBytes = kept.back().dataBytes;
    if (checksumBytes != 2 && checksumBytes != 4) return false;
  }
  out.assign(encoded, encoded + kWavpackHeaderBytes);
  const auto append = [&out](const std::uint8_t* block, const WavpackSubBlock& sub) {
    out.insert(out.end(), block + sub.at, block + sub.at + sub.totalBytes);
  };
  bool audioPlaced = false;
  for (const WavpackSubBlock& sub : kept) {
    // Dropped even where the flag is clear; a signed result gets a fresh one at its end.
    if (sub.kind() == kWvIdBlockChecksum) continue;
    if (!isWavpackAudioSubBlock(sub.id)) {
      append(original, sub);
      continue;
    }
    // All the new audio goes in at the original's first audio sub-block, and its later ones are
    // dropped, so stream sub-blocks that stood between them end up after the new audio.
    if (audioPlaced) continue;
    audioPlaced = true;
    for (const WavpackSubBlock& newSub : fresh)
      if (isWavpackAudioSubBlock(newSub.id)) append(encoded, newSub);
  }
  if (!audioPlaced) return false;
  // Whether the result is signed follows the original, not the encoded block.
  std::uint32_t flags = le32(encoded + 24) & ~kWvHasChecksum;
  if (signs) {
    flags |= kWvHasChecksum;
    out.push_back(static_cast<std::uint8_t>(kWvIdBlockChecksum));
    out.push_back(static_cast<std::uint8_t>(checksumBytes / 2));
    // Zeros hold the place until the signing at the end, when the size, flags, index and count it
    // covers are final.
    out.insert(out.end(), checksumBytes, 0);
  }
  if (out.size() - 8 >= kWavpackMostChunkBytes) return false;
  putLe32(out.data() + 4, static_cast<std::uint32_t>(out.size() - 8));
  putLe32(out.data() + 24, flags);
  // The index and the stream's sample count, both in their two parts.
  out[10] = original[10];
  out[11] = original[11];
  std::memcpy(out.data() + 12, original + 12, 8);
  return !signs || resignWavpackBlock(out.data(), out.size());
}

std::size_t wavpackMd5At(const std::uint8_t* block, std::size_t length) {
  std::vector<WavpackSubBlock> subBlocks;
  if (length < kWavpackHeaderBytes || !wavpackSubBlocks(block, length, subBlocks)) return 0;
  // The first match wins. Data starts at byte 34 at the earliest, so 0 is free to mean none.
  for (const WavpackSubBlock& sub : subBlocks)
    if (sub.kind() == kWvIdMd5 && sub.dataBytes >= 16) return sub.dataAt();
  return 0;
}

bool setWavpackMd5(std::uint8_t* block, std::size_t length, const std::uint8_t (&digest)[16]) {
  const std::size_t at = wavpackMd5At(block, length);
  if (at == 0) return false;
  std::memcpy(block + at, digest, sizeof digest);
  // The digest lies under the block checksum, so it is written first; if signing fails, the new
  // digest stays in the block.
  if ((le32(block + 24) & kWvHasChecksum) != 0) return resignWavpackBlock(block, length);
  return true;
}
