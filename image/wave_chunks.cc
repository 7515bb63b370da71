#include "image/wave_chunks.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "image/audio_image.h"
#include "image/cd_format.h"

namespace {

constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kRiffHead = 12;
// What an RF64 file's 32-bit size fields say when the size is in its ds64.
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;
// The size of the extension an extensible format chunk declares.
constexpr std::uint16_t kExtensionBytes = 22;
// KSDATAFORMAT_SUBTYPE_PCM as it stands in the file.
constexpr std::uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool printableId(const std::uint8_t* id) {
  for (int i = 0; i < 4; ++i) {
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  }
  return true;
}

std::uint64_t readLe64(const std::uint8_t* p) {
  return std::uint64_t{readLe32(p)} | std::uint64_t{readLe32(p + 4)} << 32;
}

// Where the chunks of a file are: the byte after its RIFF, and for RF64
// the data size its ds64 gives.
struct RiffExtent {
  std::uint64_t end = 0;
  bool rf64 = false;
  std::uint64_t ds64DataSize = 0;
};

// An RF64 file's extent, from its ds64 chunk, which must come first.
WaveChunkWalk readRf64Extent(std::uint64_t fileSize, std::uint32_t riffField,
                             const WaveReadFunction& read, RiffExtent* extent) {
  std::uint8_t ds64[kChunkHead + kDs64Bytes];
  if (fileSize < kRiffHead + sizeof ds64) return WaveChunkWalk::NotWellFormed;
  if (!read(kRiffHead, ds64, sizeof ds64)) return WaveChunkWalk::ReadFailed;
  if (std::memcmp(ds64, "ds64", 4) != 0 || readLe32(ds64 + 4) < kDs64Bytes)
    return WaveChunkWalk::NotWellFormed;
  const Ds64Sizes sizes = readDs64(ds64 + kChunkHead);
  const std::optional<std::uint64_t> riffSize = rf64Size(riffField, sizes.riffSize);
  // Compared before it is added to: a ds64 may claim any 64-bit size.
  if (!riffSize || *riffSize > fileSize - 8) return WaveChunkWalk::NotWellFormed;
  extent->end = 8 + *riffSize;
  extent->rf64 = true;
  extent->ds64DataSize = sizes.dataSize;
  return WaveChunkWalk::WellFormed;
}

WaveChunkWalk readRiffExtent(std::uint64_t fileSize, const WaveReadFunction& read,
                             RiffExtent* extent) {
  std::uint8_t riff[kRiffHead];
  if (fileSize < sizeof riff) return WaveChunkWalk::NotWellFormed;
  if (!read(0, riff, sizeof riff)) return WaveChunkWalk::ReadFailed;
  if (!isWaveHead(riff, sizeof riff)) return WaveChunkWalk::NotWellFormed;
  if (std::memcmp(riff, "RF64", 4) == 0)
    return readRf64Extent(fileSize, readLe32(riff + 4), read, extent);
  // In 64 bits: a RIFF size near 4 GiB must not wrap below the file's size.
  extent->end = 8 + std::uint64_t{readLe32(riff + 4)};
  return extent->end > fileSize ? WaveChunkWalk::NotWellFormed : WaveChunkWalk::WellFormed;
}

// The size of a chunk whose header is `head`: its own, but for an RF64
// file's data chunk, which takes the ds64's. Nullopt when that is not to
// be had or is more than a CD's audio can be.
std::optional<std::uint64_t> chunkSize(const std::uint8_t* head, const RiffExtent& extent) {
  const std::uint32_t field = readLe32(head + 4);
  if (!extent.rf64 || std::memcmp(head, "data", 4) != 0) return field;
  const std::optional<std::uint64_t> size = rf64Size(field, extent.ds64DataSize);
  if (!size || *size > UINT32_MAX) return std::nullopt;
  return size;
}

}  // namespace

Ds64Sizes readDs64(const std::uint8_t* body) {
  return {readLe64(body), readLe64(body + 8)};
}

std::optional<std::uint64_t> rf64Size(std::uint32_t field, std::uint64_t ds64Size) {
  if (field == kSizeInDs64 || field == ds64Size) return ds64Size;
  return std::nullopt;
}

bool isWaveHead(const std::uint8_t* head, std::size_t length) {
  return length >= kRiffHead &&
         (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
         std::memcmp(head + 8, "WAVE", 4) == 0;
}

WaveChunkWalk walkWaveChunks(std::uint64_t fileSize, const WaveReadFunction& read,
                             WaveChunkLayout* layout) {
  *layout = WaveChunkLayout{};
  RiffExtent extent;
  const WaveChunkWalk framed = readRiffExtent(fileSize, read, &extent);
  if (framed != WaveChunkWalk::WellFormed) return framed;
  const std::uint64_t riffEnd = extent.end;

  WaveChunkLayout found;
  bool haveFormat = false, haveData = false;
  unsigned chunks = 0;
  std::uint64_t at = kRiffHead;
  while (at < riffEnd) {
    if (++chunks > kMaxWaveChunks || riffEnd - at < kChunkHead) return WaveChunkWalk::NotWellFormed;
    std::uint8_t head[kChunkHead];
    if (!read(at, head, sizeof head)) return WaveChunkWalk::ReadFailed;
    if (!printableId(head)) return WaveChunkWalk::NotWellFormed;
    const std::optional<std::uint64_t> size = chunkSize(head, extent);
    if (!size) return WaveChunkWalk::NotWellFormed;
    const std::uint64_t body = at + kChunkHead;
    // Every size is within 32 bits here, and `body` within the file.
    const std::uint64_t end = body + *size + (*size & 1);
    if (end > riffEnd) return WaveChunkWalk::NotWellFormed;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (haveFormat || *size < 16) return WaveChunkWalk::NotWellFormed;
      haveFormat = true;
      found.formatAt = body;
      found.formatSize = static_cast<std::uint32_t>(*size);
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat || haveData) return WaveChunkWalk::NotWellFormed;
      haveData = true;
      found.samplesAt = body;
      found.dataSize = static_cast<std::uint32_t>(*size);
    } else {
      found.otherChunks = true;
    }
    at = end;
  }
  if (!haveData) return WaveChunkWalk::NotWellFormed;
  *layout = found;
  return WaveChunkWalk::WellFormed;
}

bool isExtensibleCdPcm(const std::uint8_t* body, std::size_t length) {
  return length >= kExtensibleFormatBytes && readLe16(body) == kExtensibleFormatTag &&
         readLe16(body + 2) == kCdChannels && readLe32(body + 4) == kCdSampleRate &&
         readLe16(body + 14) == kCdBitsPerSample && readLe16(body + 16) == kExtensionBytes &&
         readLe16(body + 18) == kCdBitsPerSample &&
         std::memcmp(body + 24, kPcmSubformat, sizeof kPcmSubformat) == 0;
}

void plainFormatFields(const std::uint8_t* body, std::size_t length, std::uint8_t* out) {
  std::memcpy(out, body, 16);
  if (isExtensibleCdPcm(body, length)) writeLe16(out, 1);
}
