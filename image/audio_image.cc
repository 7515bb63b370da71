/*
 * Allocates and frees the buffer that holds an image, writes the 44-byte WAVE header at its start
 * and counts its frames in two ways. The declared count comes from the header's data size alone,
 * the held count from the bytes really in the buffer, and either can be the larger, so code that
 * touches samples must stay within the held one.
 */
#include "image/audio_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/cd_format.h"

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FreeImageBytes::operator()(std::uint8_t* bytes) const {
  std::free(bytes);
}

ImageBytes allocateImageBytes(std::uint64_t size) {
  constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;
  if (size > SIZE_MAX - kHugePage) return nullptr;
  // malloc may answer a request for 0 bytes with null, which callers would read as no memory, so
  // an empty image gets one byte.
  if (size < 4 * kHugePage)
    return ImageBytes(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)));
  // Rounded up because aligned_alloc wants a multiple of the alignment: 92,000,044 bytes become 44
  // pages, 92,274,688 bytes. The check on SIZE_MAX above keeps this sum from wrapping.
  const std::uint64_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* bytes = std::aligned_alloc(kHugePage, rounded);
  // Only advice: where huge pages are off the buffer works as any other.
  if (bytes != nullptr) ::madvise(bytes, rounded, MADV_HUGEPAGE);
  return ImageBytes(static_cast<std::uint8_t*>(bytes));
}

void writeCanonicalHeader(std::uint8_t* h, std::uint32_t dataSize) {
  std::memcpy(h, "RIFF", 4);
  writeLe32(h + 4, 36 + dataSize);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  writeLe32(h + 16, 16);
  writeLe16(h + 20, 1);  // PCM
  writeLe16(h + 22, kCdChannels);
  writeLe32(h + 24, kCdSampleRate);
  writeLe32(h + 28, kCdBytesPerSecond);
  writeLe16(h + 32, kBlockAlign);
  writeLe16(h + 34, kCdBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  writeLe32(h + 40, dataSize);
}

std::uint32_t declaredFrameCount(const AudioImage& image) {
  return image.declaredDataSize / kBlockAlign;
}

std::uint32_t heldFrameCount(const AudioImage& image) {
  // The sizes are unsigned, so without this an image shorter than its header would wrap to a huge
  // frame count.
  if (image.size <= kSampleBase) return 0;
  const std::uint64_t frames = (image.size - kSampleBase) / kBlockAlign;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
}
