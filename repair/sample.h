// One track's samples as a view of the buffer that holds them, and the
// access to them. Every detector reads its window through readSample;
// repairRun in repair.h is the only writer.
#pragma once

#include <cstdint>

#include "image/cd_format.h"
#include "image/tracks.h"

#ifdef BITMEND_CHECKED_SAMPLES
#include <cstdlib>
#endif

struct AudioImage;

// A track as the frames it is: a rip's own, or one track's in a disc
// image's buffer, which are the disc's bytes, so that a repair lands in the
// disc. Frame 0 is the track's first; four bytes a frame, the left sample
// then the right, 16-bit little-endian. Handed down by the run that owns
// the image, by reference: the scan keeps no copy of it.
struct TrackSamples {
  std::uint8_t* bytes = nullptr;  // frame 0's left sample
  std::uint32_t frames = 0;       // held from there on; nothing reads past them
  std::uint32_t firstFrame = 0;   // where frame 0 stands in the disc; 0 for a rip
  TrackId id = TrackNone;         // the track it is
};

// Byte position of a sample from frame 0's: four bytes a frame, the right
// channel two bytes after the left.
inline std::uint64_t samplePosition(std::uint32_t frame, int channel) {
  return static_cast<std::uint64_t>(frame) * kBlockAlign +
         static_cast<std::uint64_t>(kBlockAlign / 2) * static_cast<std::uint64_t>(channel);
}

// Stops the program on an access outside the view. The scan keeps every
// window inside it; checked builds (sanitizers, fuzzing) prove that.
inline void checkSampleAccess([[maybe_unused]] const TrackSamples& samples,
                              [[maybe_unused]] std::uint64_t position) {
#ifdef BITMEND_CHECKED_SAMPLES
  if (samples.bytes == nullptr || position + 2 > std::uint64_t{kBlockAlign} * samples.frames) {
    std::abort();
  }
#endif
}

// The little-endian signed 16-bit sample, widened to 32 bits.
inline std::int32_t readSample(const TrackSamples& samples, std::uint32_t frame, int channel) {
  const std::uint64_t position = samplePosition(frame, channel);
  checkSampleAccess(samples, position);
  const std::uint8_t* p = samples.bytes + position;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

inline void writeSample(const TrackSamples& samples, std::uint32_t frame, int channel,
                        std::int32_t value) {
  const std::uint64_t position = samplePosition(frame, channel);
  checkSampleAccess(samples, position);
  std::uint8_t* p = samples.bytes + position;
  const auto bits = static_cast<std::uint16_t>(value);
  p[0] = static_cast<std::uint8_t>(bits & 0xFF);
  p[1] = static_cast<std::uint8_t>(bits >> 8);
}

// The `frames` frames of `image` from `firstFrame` on, known as `track`:
// one track of a disc image, seen as its own rip would be. False, with
// `samples` left as it was, when they are not all in the buffer.
bool trackSamplesOf(const AudioImage& image, std::uint64_t firstFrame, std::uint32_t frames,
                    TrackId track, TrackSamples* samples);

// A rip's own track: the frames its header declares that the buffer holds
// (a header may declare more than the file has), known as `track`.
TrackSamples ripSamplesOf(const AudioImage& image, TrackId track);
