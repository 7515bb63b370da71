// Telling a FLAC or WavPack rip from a WAVE one by its first bytes, and
// handing it to the loader and writer of its format.
#include "app/rip_io.h"

#include "flac/flac_cuesheet.h"
#include "flac/flac_load.h"
#include "flac/flac_write.h"
#include "image/load.h"
#include "image/wave_source.h"
#include "image/writer.h"
#include "wavpack/wavpack_load.h"
#include "wavpack/wavpack_write.h"

namespace {

// Tries the formats in turn: WavPack, then FLAC, and whatever is neither goes to the WAVE loader,
// which has the last word on it. `discImage` picks the whole-disc loader of the format; `sheet`
// reaches only the single-track FLAC and WavPack loaders.
bool loadAs(const RipFile& file, const std::string& name, bool discImage, LoadedRip& rip,
            LoadFailure* failure, EmbeddedSheet* sheet, const RipFile* correction) {
  // Clears the `active` flags of an earlier load too: reading and writing choose their format by
  // them, so a stale one would send a WAVE rip down the FLAC or WavPack path.
  rip = LoadedRip{};
  // The system's reads, and the pool's one worker per CPU.
  const FlacIo io;
  if (isWavpackFile(file))
    return discImage ? loadWavpackDisc(file, correction, name, io, rip.image, rip.track,
                                       rip.wavpack, failure)
                     : loadWavpackImage(file, correction, name, io, rip.image, rip.track,
                                        rip.wavpack, failure, sheet);
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  // False here means the file could not be read, not that it has no marker; that is `isFlac` left
  // false. The reason comes from errno, so no other call may come between.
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
               EmbeddedSheet* sheet, const RipFile* correction) {
  return loadAs(file, name, false, rip, failure, sheet, correction);
}

bool loadImage(const std::string& name, LoadedRip& rip, LoadFailure* failure,
               EmbeddedSheet* sheet) {
  // Done before the open, so that a name that cannot be opened also leaves `rip` empty.
  rip = LoadedRip{};
  RipFile file;
  std::string why;
  if (!openRip(name, file, &why)) {
    *failure = cannotOpen(name, why);
    return false;
  }
  // A hybrid WavPack rip's correction file, where there is one beside it.
  RipFile correction;
  // The correction file is looked for only when the head says hybrid. One that cannot be opened is
  // no failure here: the reason in `why` is dropped and the rip is loaded with a null correction.
  const bool corrected = isWavpackFile(file) && isHybridWavpackHead(file.head, file.headLength) &&
                         openRip(wavpackCorrectionName(name), correction, &why);
  return loadImage(file, name, rip, failure, sheet, corrected ? &correction : nullptr);
}

bool loadDiscImage(const RipFile& file, const std::string& name, LoadedRip& rip,
                   LoadFailure* failure, DiscImageForm form, const RipFile* correction) {
  if (form == DiscImageForm::Told)
    return loadAs(file, name, true, rip, failure, nullptr, correction);
  // Raw samples have no header to tell a format by, so this path skips loadAs and clears `rip`
  // itself. With neither `active` flag set, readImageFrames later takes its WAVE branch for them.
  rip = LoadedRip{};
  return loadRawImage(file, name, FileIo{}, form == DiscImageForm::RawBigEndian, rip.image,
                      failure);
}

bool readImageFrames(LoadedRip& rip, std::uint64_t first, std::uint64_t count, std::string* err) {
  if (rip.wavpack.active) return readWavpackImageFrames(rip.image, rip.wavpack, first, count, err);
  return rip.flac.active ? readFlacImageFrames(rip.image, rip.flac, first, count, err)
                         : readWaveImageFrames(rip.image, first, count, err);
}

std::string_view loadedCopyEnding(const LoadedRip& rip) {
  if (rip.wavpack.active) return kWavpackCopyEnding;
  return rip.flac.active ? kFlacCopyEnding : kWaveCopyEnding;
}

bool writeFixedCopy(LoadedRip& rip, const std::string& inputName, RepairRecord& record,
                    std::string* err) {
  // The ending follows the format found at the load, not the ending of `inputName`.
  return writeCopyAs(rip, fixedCopyName(inputName, loadedCopyEnding(rip)), record, err);
}

// Nothing is written here: the returned function does the work when it is called with a
// descriptor, and holds `rip` and `record` by reference. The WAVE fill takes the image alone and
// leaves `record` untouched.
FillFunction copyFill(LoadedRip& rip, RepairRecord& record) {
  if (rip.wavpack.active)
    return [&rip, &record](int fd, std::string* err) {
      if (rip.wavpack.hybrid()) {
        *err = "a hybrid WavPack copy is written with its correction file's";
        return false;
      }
      // The -1 stands where stageCopies passes the correction file's descriptor; a rip that gets
      // this far is not hybrid and has none.
      return writeWavpackCopy(fd, -1, rip.image, rip.wavpack, record, err);
    };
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

bool stageCopies(LoadedRip& rip, const std::string& copyName, const std::string& correctionCopyName,
                 RepairRecord& record, StagedFile* copy, StagedFile* correction, std::string* err) {
  // Without a hybrid rip, `correction` and its name go unused, and commitCopies passes over them
  // by the same test.
  if (!rip.wavpack.hybrid()) return stageFile(copyName, copyFill(rip, record), copy, err);
  // One pass makes both: the correction file's copy is staged around the
  // staging of the copy, whose fill writes the blocks of both.
  const FillFunction fillCorrection = [&](int correctionFd, std::string* why) {
    // The nesting keeps both descriptors open at once: staging the correction file calls
    // fillCorrection with its descriptor, which stages the copy, whose fill then has both to write
    // to. A failure inside returns false through both levels, its reason passed out by `why` to
    // `err`.
    const FillFunction fillCopy = [&](int fd, std::string* inner) {
      return writeWavpackCopy(fd, correctionFd, rip.image, rip.wavpack, record, inner);
    };
    return stageFile(copyName, fillCopy, copy, why);
  };
  return stageFile(correctionCopyName, fillCorrection, correction, err);
}

bool commitCopies(const LoadedRip& rip, StagedFile& copy, StagedFile& correction,
                  std::string* err) {
  // A correction file without its copy beside it is never read; a copy
  // without its correction file would decode lossy.
  return (!rip.wavpack.hybrid() || correction.commit(err)) && copy.commit(err);
}

bool writeCopiesAs(LoadedRip& rip, const std::string& copyName,
                   const std::string& correctionCopyName, RepairRecord& record, std::string* err) {
  if (!rip.wavpack.hybrid()) return writeCopyAs(rip, copyName, record, err);
  StagedFile copy, correction;
  // The commit is reached only when staging succeeded, so a failed write puts neither file in
  // place.
  return stageCopies(rip, copyName, correctionCopyName, record, &copy, &correction, err) &&
         commitCopies(rip, copy, correction, err);
}
