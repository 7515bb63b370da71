// Views of an image's frames (sample.h).
#include "repair/sample.h"

#include <algorithm>

#include "image/audio_image.h"

bool trackSamplesOf(const AudioImage& image, std::uint64_t firstFrame, std::uint32_t frames,
                    TrackId track, TrackSamples* samples) {
  const std::uint32_t held = heldFrameCount(image);
  // firstFrame is checked first so that the subtraction cannot wrap: with 40 frames held, 10 from
  // frame 25 pass because 15 remain.
  if (image.bytes == nullptr || firstFrame > held || frames > held - firstFrame) return false;
  samples->bytes = image.bytes.get() + kSampleBase + std::uint64_t{kBlockAlign} * firstFrame;
  samples->frames = frames;
  samples->firstFrame = static_cast<std::uint32_t>(firstFrame);
  samples->id = track;
  return true;
}

TrackSamples ripSamplesOf(const AudioImage& image, TrackId track) {
  TrackSamples samples;
  // The count never exceeds what is held, so this fails only without a buffer, and the default
  // empty view is returned.
  trackSamplesOf(image, 0, std::min(declaredFrameCount(image), heldFrameCount(image)), track,
                 &samples);
  return samples;
}
