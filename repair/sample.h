// Locating samples in the AudioImage. Every detector reads its window
// through readSample; repairRun in repair.h is the only writer.
#pragma once

#include <cstdint>

#include "image/audio_image.h"

#ifdef BITMEND_CHECKED_SAMPLES
#include <cstdlib>
#endif

// Byte position of a sample: from byte 44, four bytes a frame, the right
// channel two bytes after the left.
inline std::uint64_t samplePosition(std::uint32_t frame, int channel) {
  return kSampleBase + static_cast<std::uint64_t>(frame) * kBlockAlign +
         static_cast<std::uint64_t>(kBlockAlign / 2) * static_cast<std::uint64_t>(channel);
}

// Stops the program on an access outside the image. The scan keeps every
// window inside it; checked builds (sanitizers, fuzzing) prove that.
inline void checkSampleAccess([[maybe_unused]] std::uint64_t position) {
#ifdef BITMEND_CHECKED_SAMPLES
  if (audioImage.bytes == nullptr || position < kSampleBase || position + 2 > audioImage.size) {
    std::abort();
  }
#endif
}

// The little-endian signed 16-bit sample, widened to 32 bits.
inline std::int32_t readSample(std::uint32_t frame, int channel) {
  const std::uint64_t position = samplePosition(frame, channel);
  checkSampleAccess(position);
  const std::uint8_t* p = audioImage.bytes.get() + position;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline void writeSample(std::uint32_t frame, int channel, std::int32_t value) {
  const std::uint64_t position = samplePosition(frame, channel);
  checkSampleAccess(position);
  std::uint8_t* p = audioImage.bytes.get() + position;
  const auto bits = static_cast<std::uint16_t>(value);
  p[0] = static_cast<std::uint8_t>(bits & 0xFF);
  p[1] = static_cast<std::uint8_t>(bits >> 8);
}
