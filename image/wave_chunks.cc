/*
 * Checks the RIFF header, then steps from one chunk head to the next through the caller's read
 * function, testing each against the end of the RIFF. Findings gather in a local layout that is
 * handed over only when the whole list has passed, so on any other result the caller is left with
 * a default one.
 */
#include "image/wave_chunks.h"

#include <cerrno>
#include <cstring>

#include "image/audio_image.h"

namespace {

constexpr std::size_t kChunkHead = 8;

bool printableId(const std::uint8_t* id) {
  for (int i = 0; i < 4; ++i) {
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  }
  return true;
}

}  // namespace

WaveChunkWalk walkWaveChunks(std::uint64_t fileSize, const WaveReadFunction& read,
                             WaveChunkLayout* layout) {
  *layout = WaveChunkLayout{};
  std::uint8_t riff[12];
  if (fileSize < sizeof riff) return WaveChunkWalk::NotWellFormed;
  if (!read(0, riff, sizeof riff)) return WaveChunkWalk::ReadFailed;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return WaveChunkWalk::NotWellFormed;
  // In 64 bits: a RIFF size near 4 GiB must not wrap below the file's size.
  const std::uint64_t riffEnd = 8 + std::uint64_t{readLe32(riff + 4)};
  if (riffEnd > fileSize) return WaveChunkWalk::NotWellFormed;

  WaveChunkLayout found;
  bool haveFormat = false, haveData = false;
  unsigned chunks = 0;
  std::uint64_t at = sizeof riff;
  // A RIFF size below 4 puts riffEnd under 12: the loop is skipped and the missing data chunk
  // refuses the file. Each round moves `at` on by at least 8 bytes.
  while (at < riffEnd) {
    if (++chunks > kMaxWaveChunks || riffEnd - at < kChunkHead) return WaveChunkWalk::NotWellFormed;
    std::uint8_t head[kChunkHead];
    if (!read(at, head, sizeof head)) return WaveChunkWalk::ReadFailed;
    if (!printableId(head)) return WaveChunkWalk::NotWellFormed;
    const std::uint32_t size = readLe32(head + 4);
    const std::uint64_t body = at + kChunkHead;
    // A size of 401 ends 402 bytes past the body. The sum is in 64 bits, so a size near 4 GiB
    // cannot wrap back inside the RIFF.
    const std::uint64_t end = body + size + (size & 1);
    if (end > riffEnd) return WaveChunkWalk::NotWellFormed;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (haveFormat || size < 16) return WaveChunkWalk::NotWellFormed;
      haveFormat = true;
      found.formatAt = body;
      found.formatSize = size;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat || haveData) return WaveChunkWalk::NotWellFormed;
      haveData = true;
      found.samplesAt = body;
      found.dataSize = size;
    } else {
      found.otherChunks = true;
    }
    at = end;
  }
  if (!haveData) return WaveChunkWalk::NotWellFormed;
  *layout = found;
  return WaveChunkWalk::WellFormed;
}
