// Telling a FLAC rip from a WAVE one by its first bytes, and handing it to
// the loader and writer of its format.
#include "app/rip_io.h"

#include <iostream>

#include "flac/flac_cuesheet.h"
#include "flac/flac_load.h"
#include "flac/flac_state.h"
#include "flac/flac_write.h"
#include "image/load.h"
#include "image/wave_source.h"
#include "image/writer.h"

namespace {

bool loadAs(const std::string& name, bool discImage, LoadFailure* failure, EmbeddedSheet* sheet) {
  releaseRip();
  RipFile file;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  std::string why;
  if (!openRip(name, file, &why)) {
    *failure = cannotOpen(name, why);
    return false;
  }
  if (!findFlacMarker(file, markerAt, isFlac)) {
    *failure = cannotOpen(name, readFailureReason(errno));
    return false;
  }
  if (isFlac)
    return discImage ? loadFlacDisc(file.fd, markerAt, name, failure)
                     : loadFlacImage(file.fd, markerAt, name, failure, sheet);
  return loadWaveImage(file, name, failure, discImage);
}

}  // namespace

bool loadImage(const std::string& name, LoadFailure* failure, EmbeddedSheet* sheet) {
  return loadAs(name, false, failure, sheet);
}

bool loadDiscImage(const std::string& name, LoadFailure* failure) {
  return loadAs(name, true, failure, nullptr);
}

bool readImageFrames(std::uint64_t first, std::uint64_t count, std::string* err) {
  return flacState.active ? readFlacImageFrames(first, count, err)
                          : readWaveImageFrames(first, count, err);
}

std::string_view loadedCopyEnding() {
  return flacState.active ? kFlacCopyEnding : kWaveCopyEnding;
}

std::string plannedCopyName(const std::string& name) {
  // A file that cannot be read gets the WAVE copy's name; its load fails
  // anyway.
  RipFile file;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  std::string why;
  const bool flac = openRip(name, file, &why) && findFlacMarker(file, markerAt, isFlac) && isFlac;
  return fixedCopyName(name, flac ? kFlacCopyEnding : kWaveCopyEnding);
}

bool writeFixedCopy(const std::string& inputName) {
  return writeCopyAs(fixedCopyName(inputName, loadedCopyEnding()));
}

bool writeCopyAs(const std::string& copyName) {
  std::string why;
  const bool written = flacState.active ? writeFileReplacing(copyName, writeFlacCopy, &why)
                                        : writeWaveCopy(copyName, &why);
  if (!written) {
    std::cout << "ERROR writing new file!" << std::endl;
    std::cerr << "bitmend: cannot write " << copyName << ": " << why << std::endl;
    return false;
  }
  return true;
}

void releaseRip() {
  releaseImage();
  releaseFlacState();
}

void printLoadFailure(const LoadFailure& failure) {
  std::cout << failure.message << std::endl;
  if (!failure.detail.empty()) std::cerr << "bitmend: " << failure.detail << std::endl;
}
