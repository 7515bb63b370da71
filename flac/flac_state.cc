// The FLAC state's frame index.
#include "flac/flac_state.h"

#include <algorithm>

std::size_t frameHolding(const FlacState& flac, std::uint64_t sample) {
  const std::vector<FlacFrame>& frames = flac.frames;
  // Needs `frames` ascending by firstSample; a sample in the last frame gives end().
  const auto holder =
      std::upper_bound(frames.begin(), frames.end(), sample,
                       [](std::uint64_t s, const FlacFrame& f) { return s < f.firstSample; });
  // With frames starting at 0, 4096 and 8192, sample 4096 finds index 2, so 1.
  return static_cast<std::size_t>(holder - frames.begin()) - 1;
}
