// Telling a FLAC rip from a WAVE one by its first bytes, and handing it to
// the loader and writer of its format.
#include "app/rip_io.h"

#include "flac/flac_cuesheet.h"
#include "flac/flac_load.h"
#include "flac/flac_state.h"
#include "flac/flac_write.h"
#include "image/load.h"
#include "image/wave_source.h"
#include "image/writer.h"

namespace {

bool loadAs(const RipFile& file, const std::string& name, bool discImage, LoadFailure* failure,
            EmbeddedSheet* sheet) {
  releaseRip();
  std::uint64_t markerAt = 0;
  bool isFlac = false;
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

bool loadImage(const RipFile& file, const std::string& name, LoadFailure* failure,
               EmbeddedSheet* sheet) {
  return loadAs(file, name, false, failure, sheet);
}

bool loadImage(const std::string& name, LoadFailure* failure, EmbeddedSheet* sheet) {
  releaseRip();
  RipFile file;
  std::string why;
  if (!openRip(name, file, &why)) {
    *failure = cannotOpen(name, why);
    return false;
  }
  return loadImage(file, name, failure, sheet);
}

bool loadDiscImage(const RipFile& file, const std::string& name, LoadFailure* failure) {
  return loadAs(file, name, true, failure, nullptr);
}

bool readImageFrames(std::uint64_t first, std::uint64_t count, std::string* err) {
  return flacState.active ? readFlacImageFrames(first, count, err)
                          : readWaveImageFrames(first, count, err);
}

std::string_view loadedCopyEnding() {
  return flacState.active ? kFlacCopyEnding : kWaveCopyEnding;
}

bool writeFixedCopy(const std::string& inputName, RepairRecord& record, std::string* err) {
  return writeCopyAs(fixedCopyName(inputName, loadedCopyEnding()), record, err);
}

FillFunction copyFill(RepairRecord& record) {
  if (flacState.active)
    return [&record](int fd, std::string* err) { return writeFlacCopy(fd, record, err); };
  return waveCopyFill();
}

bool writeCopyAs(const std::string& copyName, RepairRecord& record, std::string* err) {
  return writeFileReplacing(copyName, copyFill(record), err);
}

void releaseRip() {
  releaseImage();
  releaseFlacState();
}
