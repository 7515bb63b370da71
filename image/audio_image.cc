#include "image/audio_image.h"

#include <algorithm>

AudioImage audioImage;
TrackId loadedTrack = TrackNone;

void releaseImage() {
  audioImage = AudioImage{};
  loadedTrack = TrackNone;
}

std::uint32_t declaredFrameCount() {
  return audioImage.declaredDataSize / kBlockAlign;
}

std::uint32_t heldFrameCount() {
  if (audioImage.size <= kSampleBase) return 0;
  const std::uint64_t frames = (audioImage.size - kSampleBase) / kBlockAlign;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, UINT32_MAX));
}
