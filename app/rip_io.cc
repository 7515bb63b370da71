// Telling a FLAC rip from a WAVE one by its first bytes, and handing it to
// the loader and writer of its format.
#include "app/rip_io.h"

#include <iostream>

#include "flac/flac_load.h"
#include "flac/flac_state.h"
#include "flac/flac_write.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "image/writer.h"

bool loadImage(const std::string& name) {
  releaseRip();
  RipFile file;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  if (!openRip(name, file) || !findFlacMarker(file, markerAt, isFlac)) {
    std::cout << cannotOpenMessage(name) << std::endl;
    return false;
  }
  return isFlac ? loadFlacImage(file.fd, markerAt, name) : loadWaveImage(file, name);
}

std::string plannedCopyName(const std::string& name) {
  // A file that cannot be read gets the WAVE copy's name; its load fails
  // anyway.
  RipFile file;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  const bool flac = openRip(name, file) && findFlacMarker(file, markerAt, isFlac) && isFlac;
  return fixedCopyName(name, flac ? kFlacCopyEnding : kWaveCopyEnding);
}

namespace {

// The FLAC copy's fill: a failure that is no failed system call (the input
// changed since the load, a frame that did not verify) says so in its own
// words rather than through a stale errno.
bool fillFlacCopy(int fd) {
  if (writeFlacCopy(fd)) return true;
  if (flacState.why != nullptr) noteWriteFailure(flacState.why);
  return false;
}

}  // namespace

bool writeFixedCopy(const std::string& inputName) {
  const std::string copyName =
      fixedCopyName(inputName, flacState.active ? kFlacCopyEnding : kWaveCopyEnding);
  const bool written = flacState.active
                           ? writeFileReplacing(copyName, fillFlacCopy)
                           : writeFileReplacing(copyName, audioImage.bytes.get(), audioImage.size);
  if (!written) {
    std::cout << "ERROR writing new file!" << std::endl;
    std::cerr << "bitmend: cannot write " << copyName << ": " << writeFailureReason() << std::endl;
    return false;
  }
  return true;
}

void releaseRip() {
  releaseImage();
  releaseFlacState();
}
