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
  if (!openRip(name, file)) return false;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  if (!findFlacMarker(file, markerAt, isFlac)) {
    std::cout << "Could not open file " << name << "!" << std::endl;
    return false;
  }
  return isFlac ? loadFlacImage(file.fd, markerAt, name) : loadWaveImage(file, name);
}

bool writeFixedCopy(const std::string& inputName) {
  const bool written =
      flacState.active
          ? writeFileReplacing(fixedCopyName(inputName, "_fixed.flac"), writeFlacCopy)
          : writeFileReplacing(fixedCopyName(inputName), audioImage.bytes.get(), audioImage.size);
  if (!written) {
    std::cout << "ERROR writing new file!" << std::endl;
    return false;
  }
  return true;
}

void releaseRip() {
  releaseImage();
  releaseFlacState();
}
