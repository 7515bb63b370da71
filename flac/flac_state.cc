// The FLAC state and its reset.
#include "flac/flac_state.h"

#include <unistd.h>

FlacState flacState;

void releaseFlacState() {
  if (flacState.inputFd >= 0) ::close(flacState.inputFd);
  flacState = FlacState{};
}
