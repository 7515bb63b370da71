// The FLAC state and its reset.
#include "flac/flac_state.h"

#include <unistd.h>

#include <algorithm>

FlacState flacState;

void releaseFlacState() {
  if (flacState.inputFd >= 0) ::close(flacState.inputFd);
  flacState = FlacState{};
}

std::size_t frameHolding(std::uint64_t sample) {
  const std::vector<FlacFrame>& frames = flacState.frames;
  const auto holder =
      std::upper_bound(frames.begin(), frames.end(), sample,
                       [](std::uint64_t s, const FlacFrame& f) { return s < f.firstSample; });
  return static_cast<std::size_t>(holder - frames.begin()) - 1;
}
