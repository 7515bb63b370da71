#include "image/wave_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "image/audio_image.h"
#include "image/load.h"
#include "image/writer.h"

namespace {

// Copies `length` bytes of the source from `at` by reading and writing.
bool copyByReading(const WaveSource& source, int out, std::uint64_t at, std::uint64_t length,
                   std::string* err) {
  std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
  while (length > 0) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size()));
    if (!readFully(source.io, source.file.get(), chunk.data(), count, at)) {
      *err = readFailureReason(errno);
      return false;
    }
    if (!writeAll(out, chunk.data(), count, err)) return false;
    at += count;
    length -= count;
  }
  return true;
}

// Copies `length` bytes of the source file from `at` to the position of
// `out`, in the kernel where it can.
bool copyFromSource(const WaveSource& source, int out, std::uint64_t at, std::uint64_t length,
                    std::string* err) {
  while (length > 0) {
    auto inAt = static_cast<off_t>(at);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    const ssize_t copied = source.io.copyRange(source.file.get(), &inAt, out, nullptr, count, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      return copyByReading(source, out, at, length, err);
    if (copied <= 0) {
      *err = readFailureReason(copied < 0 ? errno : 0);
      return false;
    }
    at += static_cast<std::uint64_t>(copied);
    length -= static_cast<std::uint64_t>(copied);
  }
  return true;
}

// The image's bytes [from, to), none of them read, from the source: only
// samples are left unread, the header never.
bool copyGap(const WaveSource& source, int fd, std::uint64_t from, std::uint64_t to,
             std::string* err) {
  if (from < kSampleBase) {
    *err = "the image's header was not read";
    return false;
  }
  return copyFromSource(source, fd, source.samplesAt + (from - kSampleBase), to - from, err);
}

// Swaps the two bytes of each 16-bit sample of `bytes`, `count` of them
// (even): between a big-endian file's order and the image's.
void swapSampleBytes(std::uint8_t* bytes, std::uint64_t count) {
  for (std::uint64_t i = 0; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

// Writes the image's bytes [from, to), which were read into it, in the
// file's byte order: as they are, or for big-endian samples swapped back a
// piece at a time, the image left as it is.
bool writeHeld(const AudioImage& image, int fd, std::uint64_t from, std::uint64_t to,
               std::string* err) {
  if (!image.source.bigEndian) return writeAll(fd, image.bytes.get() + from, to - from, err);
  std::vector<std::uint8_t> piece(std::size_t{1} << 20);
  for (std::uint64_t at = from; at < to;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(to - at, piece.size()));
    std::memcpy(piece.data(), image.bytes.get() + at, count);
    swapSampleBytes(piece.data(), count);
    if (!writeAll(fd, piece.data(), count, err)) return false;
    at += count;
  }
  return true;
}

}  // namespace

bool readWaveImageFrames(AudioImage& image, std::uint64_t first, std::uint64_t count,
                         std::string* err) {
  WaveSource& source = image.source;
  if (source.file.get() < 0) return true;
  const std::uint64_t begin = kSampleBase + std::uint64_t{kBlockAlign} * first;
  const std::uint64_t end = begin + std::uint64_t{kBlockAlign} * count;
  if (end > image.size) {
    *err = "its tracks reach past its end";
    return false;
  }
  const auto after = std::find_if(source.read.begin(), source.read.end(),
                                  [begin](const auto& range) { return range.second > begin; });
  if (after != source.read.end() && after->first <= begin && after->second >= end) return true;
  if (after != source.read.end() && after->first < end) {
    // Tracks do not overlap, and each is read once.
    *err = "its tracks overlap";
    return false;
  }
  if (!readFully(source.io, source.file.get(), image.bytes.get() + begin, end - begin,
                 source.samplesAt + (begin - kSampleBase))) {
    *err = readFailureReason(errno);
    return false;
  }
  if (source.bigEndian) swapSampleBytes(image.bytes.get() + begin, end - begin);
  source.read.insert(after, {begin, end});
  return true;
}

bool writeImageSpan(const AudioImage& image, int fd, std::uint64_t from, std::uint64_t to,
                    std::string* err) {
  const WaveSource& source = image.source;
  if (source.file.get() < 0) return writeAll(fd, image.bytes.get() + from, to - from, err);
  if (!keepsStamp(source.file.get(), source.stamp)) {
    *err = kInputChanged;
    return false;
  }
  std::uint64_t at = from;
  for (const auto& [begin, end] : source.read) {
    if (end <= at || begin >= to) continue;
    if (begin > at && !copyGap(source, fd, at, begin, err)) return false;
    const std::uint64_t held = std::max(begin, at), stop = std::min(end, to);
    if (!writeHeld(image, fd, held, stop, err)) return false;
    at = stop;
  }
  if (at < to && !copyGap(source, fd, at, to, err)) return false;
  // The bytes taken from the file were never read by the load, so nothing
  // but the file's stamp, unmoved since it was opened, says they are the
  // bytes of the disc that was scanned: asked before they are taken, and
  // again once they all are.
  if (!keepsStamp(source.file.get(), source.stamp)) {
    *err = kInputChanged;
    return false;
  }
  return true;
}

FillFunction waveCopyFill(const AudioImage& image) {
  if (!image.original.active && image.source.file.get() < 0)
    return [&image](int fd, std::string* why) {
      return writeAll(fd, image.bytes.get(), image.size, why);
    };
  // Every byte of a disc image read in part that was not read comes from
  // its file (writeImageSpan).
  return [&image](int fd, std::string* why) {
    const OriginalWave& original = image.original;
    if (!original.active) return writeImageSpan(image, fd, 0, image.size, why);
    return writeAll(fd, original.before.data(), original.before.size(), why) &&
           writeImageSpan(image, fd, kSampleBase, image.size, why) &&
           writeAll(fd, original.after.data(), original.after.size(), why);
  };
}

bool writeWaveCopy(const AudioImage& image, const std::string& path, std::string* err) {
  return writeFileReplacing(path, waveCopyFill(image), err);
}
