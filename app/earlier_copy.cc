// The comparison of a file with the loaded rip, sample by sample, in
// pieces: a WAVE file read a MiB at a time, a FLAC file decoded a frame at
// a time.
#include "app/earlier_copy.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "app/rip_io.h"
#include "flac/flac_load.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "image/writer.h"
#include "wavpack/wavpack_load.h"

namespace {

// What repairRun adds to a sample, in the 16 bits it wraps in.
constexpr std::uint16_t kRaise = 0x4000;

// Which of the two is the copy: the file streamed, or the image.
enum class Copy { File, Image };

// The comparison so far: whether the copy raised any sample.
struct Comparison {
  // The rip held.
  const LoadedRip& rip;
  Copy copy;
  // A disc image's copy is of no track's size, as the image is.
  bool anySize = false;
  bool raisedAny = false;
};

bool samplesMatch(const std::uint8_t* image, const std::uint8_t* file, std::uint64_t bytes,
                  Comparison& c) {
  for (std::uint64_t at = 0; at + 2 <= bytes; at += 2) {
    const std::uint16_t held = readLe16(image + at), read = readLe16(file + at);
    const auto raised =
        static_cast<std::uint16_t>(c.copy == Copy::File ? read - held : held - read);
    if (raised == kRaise) {
      c.raisedAny = true;
    } else if (raised != 0) {
      return false;
    }
  }
  return true;
}

// Compares the `bytes` bytes of samples of `file` from `at` with the
// image's, in pieces; `bigEndian` where the file holds them so.
bool samplesMatchFrom(const RipFile& file, std::uint64_t at, std::uint64_t bytes, bool bigEndian,
                      Comparison& c) {
  const std::uint8_t* image = c.rip.image.bytes.get() + kSampleBase;
  std::vector<std::uint8_t> piece(std::size_t{1} << 20);
  for (std::uint64_t done = 0; done < bytes;) {
    const std::uint64_t length = std::min<std::uint64_t>(piece.size(), bytes - done);
    if (!readFully(file.fd, piece.data(), length, at + done)) return false;
    if (bigEndian)
      for (std::size_t i = 0; i + 1 < length; i += 2) std::swap(piece[i], piece[i + 1]);
    if (!samplesMatch(image + done, piece.data(), length, c)) return false;
    done += length;
  }
  return true;
}

// Whether the file holds `bytes` at `at`.
bool holdsAt(const RipFile& file, std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> read(bytes.size());
  return readFully(file.fd, read.data(), read.size(), at) && read == bytes;
}

// The copy of a WAVE read from among other chunks, in RF64 or extensible
// form, or raw, is that file with only its samples changed: the same bytes
// around them, the samples where the original has them, in its byte order.
bool originalFormMatches(const RipFile& file, Comparison& c) {
  const AudioImage& image = c.rip.image;
  const OriginalWave& original = image.original;
  const std::uint64_t samples = std::uint64_t{kBlockAlign} * heldFrameCount(image);
  const std::uint64_t at = original.before.size();
  return file.size == at + samples + original.after.size() && holdsAt(file, 0, original.before) &&
         holdsAt(file, at + samples, original.after) &&
         samplesMatchFrom(file, at, samples, image.source.bigEndian, c);
}

// A WAVE file that passes the load's header checks, of the image's size,
// its samples from byte kSampleBase compared as the scan addresses them;
// or the original form of a WAVE the image holds in canonical form.
bool waveMatches(const RipFile& file, Comparison& c) {
  const AudioImage& image = c.rip.image;
  if (c.rip.flac.active || c.rip.wavpack.active) return false;
  if (image.original.active) return originalFormMatches(file, c);
  if (file.size != image.size) return false;
  std::uint8_t chunkHeader[kChunkHeaderBytes];
  const std::uint8_t* chunk = nullptr;
  if (file.headLength == kFixedHeaderBytes) {
    const std::uint64_t at = dataChunkOffsetOf(file.head);
    if (at + kChunkHeaderBytes <= file.size) {
      if (!readFully(file.fd, chunkHeader, kChunkHeaderBytes, at)) return false;
      chunk = chunkHeader;
    }
  }
  const LoadVerdict verdict = judgeHeader(file.head, file.headLength, chunk, file.size);
  if (verdict.message != nullptr && !(c.anySize && verdict.message == kNotFromAlbum)) return false;
  return samplesMatchFrom(file, kSampleBase, std::uint64_t{kBlockAlign} * heldFrameCount(image),
                          false, c);
}

// What a decode hands on, held to the image's samples: each piece where the
// one before it ended, from frame 0, inside the image; `next` counts the
// frames compared.
FlacFrameSink inOrderAgainstImage(Comparison& c, std::uint64_t& next) {
  return [&c, &next](std::uint64_t first, const std::uint8_t* samples, std::uint32_t count) {
    const std::uint64_t held = heldFrameCount(c.rip.image);
    if (first != next || count > held - first) return false;
    next += count;
    return samplesMatch(c.rip.image.bytes.get() + kSampleBase + std::uint64_t{kBlockAlign} * first,
                        samples, std::uint64_t{kBlockAlign} * count, c);
  };
}

// A FLAC stream whose frames, in order, give exactly the image's samples.
bool flacMatches(const RipFile& file, std::uint64_t markerAt, Comparison& c) {
  const AudioImage& image = c.rip.image;
  if (!c.rip.flac.active) return false;
  const std::uint64_t held = heldFrameCount(image);
  std::uint64_t next = 0;
  const FlacFrameSink compare = inOrderAgainstImage(c, next);
  std::uint64_t declared = 0;
  return readFlacSamples(file.fd, markerAt, c.rip.flac.io, compare, declared) && next == held &&
         (declared == 0 || declared == held);
}

// A WavPack stream whose blocks, in order, give exactly the image's
// samples.
bool wavpackMatches(const RipFile& file, const RipFile* correction, Comparison& c) {
  const AudioImage& image = c.rip.image;
  if (!c.rip.wavpack.active) return false;
  const std::uint64_t held = heldFrameCount(image);
  std::uint64_t next = 0;
  const FlacFrameSink compare = inOrderAgainstImage(c, next);
  std::uint64_t declared = 0;
  return readWavpackSamples(file, correction, c.rip.wavpack.io, compare, declared) &&
         next == held && declared == held;
}

bool matches(const RipFile& file, Comparison& c, const RipFile* correction = nullptr) {
  if (c.rip.image.bytes == nullptr) return false;
  if (isWavpackFile(file)) return wavpackMatches(file, correction, c);
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  if (!findFlacMarker(file, markerAt, isFlac)) return false;
  return isFlac ? flacMatches(file, markerAt, c) : waveMatches(file, c);
}

bool matches(const std::string& name, Comparison& c) {
  RipFile file, correction;
  std::string why;
  if (!openRip(name, file, &why)) return false;
  const bool corrected = isWavpackFile(file) && isHybridWavpackHead(file.head, file.headLength) &&
                         openRip(wavpackCorrectionName(name), correction, &why);
  return matches(file, c, corrected ? &correction : nullptr);
}

// The whole disc image open as `file` into `rip`, every frame held.
bool loadWholeDisc(const RipFile& file, const std::string& name, DiscImageForm form, LoadedRip& rip,
                   const RipFile* correction) {
  LoadFailure ignored;
  std::string why;
  return loadDiscImage(file, name, rip, &ignored, form, correction) &&
         readImageFrames(rip, 0, std::min(declaredFrameCount(rip.image), heldFrameCount(rip.image)),
                         &why);
}

}  // namespace

bool holdsEarlierCopyOfLoadedRip(const LoadedRip& rip, const RipFile& copy, bool discImage,
                                 const RipFile* copyCorrection) {
  Comparison c{rip, Copy::File, discImage};
  return matches(copy, c, copyCorrection);
}

bool holdsEarlierCopy(const RipFile& ripFile, const std::string& ripName, const RipFile& copy,
                      bool discImage, DiscImageForm form, const RipFile* ripCorrection,
                      const RipFile* copyCorrection) {
  LoadedRip rip;
  LoadFailure failure;
  bool loaded = !discImage && loadImage(ripFile, ripName, rip, &failure, nullptr, ripCorrection);
  bool wholeDisc = false;
  if (!loaded && (discImage || failure.kind == LoadFailureKind::NotFromAlbum)) {
    std::uint64_t markerAt = 0;
    bool isFlac = false;
    wholeDisc = discImage || isWavpackFile(ripFile) ||
                (findFlacMarker(ripFile, markerAt, isFlac) && isFlac);
    loaded = wholeDisc && loadWholeDisc(ripFile, ripName, form, rip, ripCorrection);
  }
  return loaded && holdsEarlierCopyOfLoadedRip(rip, copy, wholeDisc, copyCorrection);
}

std::string ripOfLoadedCopy(const LoadedRip& rip, const std::string& name) {
  if (rip.image.bytes == nullptr) return {};
  const std::string_view ending = loadedCopyEnding(rip);
  // Only a name the copy rule can give has a rip to look for; its type
  // could be anything, so the directory is listed.
  if (!name.ends_with(ending)) return {};
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::error_code error;
  std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string candidate = directory + entry->path().filename().string();
    if (candidate == name || fixedCopyName(candidate, ending) != name) continue;
    // A copy the same as its rip is repaired as the rip would be: no harm
    // to warn of.
    Comparison c{rip, Copy::Image};
    if (matches(candidate, c) && c.raisedAny) return candidate;
  }
  return {};
}
