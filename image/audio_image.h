// The file being repaired, held in memory. The run of a rip owns it with
// the track the load identified, and hands it down: the load fills it, the
// scan reads and changes it through the view of a track's frames its run
// builds, the copy stores it, and it goes with its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "image/cd_format.h"
#include "image/file_io.h"
#include "image/tracks.h"

struct FreeImageBytes {
  void operator()(std::uint8_t* bytes) const;
};
using ImageBytes = std::unique_ptr<std::uint8_t[], FreeImageBytes>;

// An uninitialised buffer of `size` bytes for an image, or null when there
// is no memory for it. A whole rip is laid out for huge pages: the kernel
// then maps it with a few hundred faults instead of tens of thousands,
// which costs more than reading it. Small buffers are exactly their size.
ImageBytes allocateImageBytes(std::uint64_t size);

// A WAVE rip read from among other chunks: the image holds its canonical
// form, so that it is identified, scanned and reported as that form would
// be, and these are the original's bytes around its samples, which its copy
// keeps as they were.
struct OriginalWave {
  bool active = false;
  std::vector<std::uint8_t> before;  // up to the first sample byte
  std::vector<std::uint8_t> after;   // from the byte after the last sample on
};

// A file descriptor, closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A disc image's WAVE file, open from the load to the copy. Only the
// tracks that are scanned are read into the image (wave_source.h), and the
// copy takes every other byte from the file, so a disc costs the reads and
// the memory of its damaged tracks, not of the whole disc.
struct WaveSource {
  OwnedFd file;
  // Where the image's byte kSampleBase stands in the file.
  std::uint64_t samplesAt = 0;
  // The file as it was opened: a copy from a file written since is refused,
  // for the bytes it takes from it were never read by the load.
  FileStamp stamp;
  // The image's bytes read so far: [begin, end) ranges, ascending, apart.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> read;
  // What its reads and its copy go through: the load's.
  FileIo io;
  // A raw image of big-endian samples: each frame read is swapped to the
  // image's little-endian, and swapped back as it is written.
  bool bigEndian = false;
};

struct AudioImage {
  // The complete file content, or the canonical WAVE form of the rip's
  // samples where the file is a FLAC stream or a WAVE with other chunks.
  // Only sample bytes are ever changed.
  ImageBytes bytes;
  // Bytes held in `bytes`: the file size measured at load, or that of the
  // canonical form.
  std::uint64_t size = 0;
  // Where the data chunk header ("data" and its declared size) starts.
  std::uint64_t dataChunkOffset = 0;
  // The data size that header declares; it may exceed what the file holds.
  std::uint32_t declaredDataSize = 0;
  // Empty and inactive unless the rip was read from among other chunks.
  OriginalWave original;
  // Closed unless the image is a disc image's WAVE file, read in part.
  WaveSource source;
};

// Samples are addressed from this byte whatever the format chunk size says.
inline constexpr std::uint64_t kSampleBase = 44;

// The frame count the header declares: data chunk size / block align.
std::uint32_t declaredFrameCount(const AudioImage& image);

// The frames the buffer actually holds from byte 44 on. The scan never goes
// past this, whatever the header declares.
std::uint32_t heldFrameCount(const AudioImage& image);

// The 44 bytes a canonical CD rip starts with (a 16-byte format chunk, then
// the data chunk header declaring `dataSize` bytes): what the demo rip, the
// benchmark rips, the fuzz seeds and the tests write before their samples.
inline constexpr std::size_t kCanonicalHeaderBytes = 44;
void writeCanonicalHeader(std::uint8_t* header, std::uint32_t dataSize);

// Little-endian field readers; callers check the offset against the buffer.
inline std::uint16_t readLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// And their writers.
inline void writeLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeLe32(std::uint8_t* p, std::uint32_t v) {
  writeLe16(p, static_cast<std::uint16_t>(v));
  writeLe16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
