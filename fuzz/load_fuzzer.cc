// The loader's header checks on arbitrary bytes. The input's first eight
// bytes are the file size the loader would have measured (little-endian);
// the rest are the file's first bytes, handed over in a heap block of
// exactly their length so that AddressSanitizer stops any read past them.
// The claimed size may be far larger than the bytes held, as it is for a
// file whose header alone was read. The chunk walk runs over the same
// bytes, taken as the whole file, every read held to them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/audio_image.h"
#include "image/cd_format.h"
#include "image/load.h"
#include "image/wave_chunks.h"

namespace {

std::uint64_t readLe64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(readLe32(p)) |
         (static_cast<std::uint64_t>(readLe32(p + 4)) << 32);
}

// Written out here rather than taken from the loader, so that a wrong table
// there cannot agree with itself.
bool inATrackRange(std::uint64_t size) {
  return (size >= 105'000'001 && size <= 109'999'999) ||
         (size >= 90'000'001 && size <= 94'999'999) || (size >= 75'000'001 && size <= 84'999'999) ||
         (size >= 125'000'001 && size <= 134'999'999);
}

bool isKnownMessage(const char* message) {
  for (const char* known : {"Not a WAVE file!", "Invalid audio format!", "No valid CD audio data!",
                            "No wave data found", "File does not seem to be from CD Vandrel 2!"}) {
    if (std::strcmp(message, known) == 0) return true;
  }
  return false;
}

bool has(const std::uint8_t* p, std::size_t at, const char* id) {
  return std::memcmp(p + at, id, 4) == 0;
}

// Every field a valid header needs, checked on bytes known to hold them.
bool isCdHeader(const std::uint8_t* p) {
  return has(p, 0, "RIFF") && has(p, 8, "WAVE") && readLe16(p + 20) == 1 &&
         readLe16(p + 22) == kCdChannels && readLe32(p + 24) == kCdSampleRate &&
         readLe32(p + 28) == kCdBytesPerSecond && readLe16(p + 32) == kBlockAlign &&
         readLe16(p + 34) == kCdBitsPerSample;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::uint64_t fileSize = readLe64(data);
  const std::size_t length = size - 8;
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length]);
  if (length > 0) std::memcpy(bytes.get(), data + 8, length);

  // The walk reads only inside the file, and a list it calls well formed
  // has its format chunk before its samples and its samples inside the file.
  WaveChunkLayout layout;
  const WaveChunkWalk walk = walkWaveChunks(
      length,
      [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        require(offset <= length && count <= length - offset);
        std::memcpy(out, bytes.get() + offset, count);
        return true;
      },
      &layout);
  require(walk != WaveChunkWalk::ReadFailed);
  if (walk == WaveChunkWalk::WellFormed) {
    require(layout.formatSize >= 16 && layout.formatAt + layout.formatSize <= layout.samplesAt);
    require(layout.samplesAt + layout.dataSize <= length);
    // The format read as the plain one differs from it in the tag alone,
    // and only for the extensible form of CD PCM.
    const std::uint8_t* format = bytes.get() + layout.formatAt;
    const std::size_t formatLength =
        std::min<std::size_t>(layout.formatSize, kExtensibleFormatBytes);
    std::uint8_t plain[16];
    plainFormatFields(format, formatLength, plain);
    require(std::memcmp(plain + 2, format + 2, 14) == 0);
    require(readLe16(plain) == (isExtensibleCdPcm(format, formatLength) ? 1 : readLe16(format)));
  }

  const LoadVerdict verdict = checkImage(bytes.get(), length, fileSize);
  // Only what both the buffer and the file hold can have been judged.
  const std::uint64_t held = std::min<std::uint64_t>(length, fileSize);
  const std::uint8_t* p = bytes.get();

  // Where the bytes are the whole file, the loader's own way of cutting out
  // the fixed header and the chunk header must come to the same verdict.
  if (held == fileSize) {
    const std::size_t headLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(held, kFixedHeaderBytes));
    std::unique_ptr<std::uint8_t[]> head(new std::uint8_t[headLength]);
    if (headLength > 0) std::memcpy(head.get(), p, headLength);
    std::unique_ptr<std::uint8_t[]> chunk;
    if (headLength == kFixedHeaderBytes) {
      const std::uint64_t at = dataChunkOffsetOf(head.get());
      if (at + kChunkHeaderBytes <= held) {
        chunk.reset(new std::uint8_t[kChunkHeaderBytes]);
        std::memcpy(chunk.get(), p + at, kChunkHeaderBytes);
      }
    }
    const LoadVerdict again = judgeHeader(head.get(), headLength, chunk.get(), fileSize);
    require((again.message == nullptr) == (verdict.message == nullptr));
    require(again.message == nullptr || std::strcmp(again.message, verdict.message) == 0);
    require(again.track == verdict.track && again.dataChunkOffset == verdict.dataChunkOffset);
  }

  if (verdict.message == nullptr) {
    require(verdict.track != TrackNone && verdict.track == trackForSize(fileSize));
    require(inATrackRange(fileSize));
    require(held >= kFixedHeaderBytes && isCdHeader(p));
    const std::uint64_t at = 20 + static_cast<std::uint64_t>(readLe32(p + 16));
    require(verdict.dataChunkOffset == at);
    require(at + kChunkHeaderBytes <= held && has(p, static_cast<std::size_t>(at), "data"));
    return 0;
  }

  require(isKnownMessage(verdict.message));
  // A complete, valid header with its data chunk in reach is refused for its
  // size alone.
  if (held >= kFixedHeaderBytes && isCdHeader(p)) {
    const std::uint64_t at = 20 + static_cast<std::uint64_t>(readLe32(p + 16));
    if (at + kChunkHeaderBytes <= held && has(p, static_cast<std::size_t>(at), "data")) {
      require(!inATrackRange(fileSize));
      require(std::strcmp(verdict.message, "File does not seem to be from CD Vandrel 2!") == 0);
    }
  }
  return 0;
}
