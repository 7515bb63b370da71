// Telling a FLAC rip from a WAVE one by its first bytes, and handing it to
// the loader and writer of its format.
#include "app/rip_io.h"

#include "flac/flac_cuesheet.h"
#include "flac/flac_load.h"
#include "flac/flac_write.h"
#include "image/load.h"
#include "image/wave_source.h"
#include "image/writer.h"

namespace {

bool loadAs(const RipFile& file, const std::string& name, bool discImage, LoadedRip& rip,
            LoadFailure* failure, EmbeddedSheet* sheet) {
  rip = LoadedRip{};
  // The system's reads, and the pool's one worker per CPU.
  const FlacIo io;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  if (!findFlacMarker(file, markerAt, isFlac)) {
    *failure = cannotOpen(name, readFailureReason(errno));
    return false;
  }
  if (isFlac)
    return discImage
               ? loadFlacDisc(file.fd, markerAt, name, io, rip.image, rip.track, rip.flac, failure)
               : loadFlacImage(file.fd, markerAt, name, io, rip.image, rip.track, rip.flac, failure,
                               sheet);
  return loadWaveImage(file, name, io.file, rip.image, rip.track, failure, discImage);
}

}  // namespace

bool loadImage(const RipFile& file, const std::string& name, LoadedRip& rip, LoadFailure* failure,
               EmbeddedSheet* sheet) {
  return loadAs(file, name, false, rip, failure, sheet);
}

bool loadImage(const std::string& name, LoadedRip& rip, LoadFailure* failure,
               EmbeddedSheet* sheet) {
  rip = LoadedRip{};
  RipFile file;
  std::string why;
  if (!openRip(name, file, &why)) {
    *failure = cannotOpen(name, why);
    return false;
  }
  return loadImage(file, name, rip, failure, sheet);
}

bool loadDiscImage(const RipFile& file, const std::string& name, LoadedRip& rip,
                   LoadFailure* failure, DiscImageForm form) {
  if (form == DiscImageForm::Told) return loadAs(file, name, true, rip, failure, nullptr);
  rip = LoadedRip{};
  return loadRawImage(file, name, FileIo{}, form == DiscImageForm::RawBigEndian, rip.image,
                      failure);
}

bool readImageFrames(LoadedRip& rip, std::uint64_t first, std::uint64_t count, std::string* err) {
  return rip.flac.active ? readFlacImageFrames(rip.image, rip.flac, first, count, err)
                         : readWaveImageFrames(rip.image, first, count, err);
}

std::string_view loadedCopyEnding(const LoadedRip& rip) {
  return rip.flac.active ? kFlacCopyEnding : kWaveCopyEnding;
}

bool writeFixedCopy(LoadedRip& rip, const std::string& inputName, RepairRecord& record,
                    std::string* err) {
  return writeCopyAs(rip, fixedCopyName(inputName, loadedCopyEnding(rip)), record, err);
}

FillFunction copyFill(LoadedRip& rip, RepairRecord& record) {
  if (rip.flac.active)
    return [&rip, &record](int fd, std::string* err) {
      return writeFlacCopy(fd, rip.image, rip.flac, record, err);
    };
  return waveCopyFill(rip.image);
}

bool writeCopyAs(LoadedRip& rip, const std::string& copyName, RepairRecord& record,
                 std::string* err) {
  return writeFileReplacing(copyName, copyFill(rip, record), err);
}
