#include "image/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "image/cd_format.h"
#include "image/tracks.h"
#include "image/wave_chunks.h"

namespace {

// Where the canonical header has the format chunk's fields, and how many.
constexpr std::size_t kFormatFieldsAt = 20, kFormatFieldsBytes = 16;

// The most frames a CD holds, as the FLAC load bounds a stream: 99:59:74,
// 449,999 CD frames of 588.
constexpr std::uint64_t kMostCdFrames = std::uint64_t{449'999} * 588;

bool fieldIs16(const std::uint8_t* head, std::size_t length, std::size_t at, std::uint16_t want) {
  return at + 2 <= length && readLe16(head + at) == want;
}

bool fieldIs32(const std::uint8_t* head, std::size_t length, std::size_t at, std::uint32_t want) {
  return at + 4 <= length && readLe32(head + at) == want;
}

bool idIs(const std::uint8_t* p, std::size_t length, std::size_t at, const char (&id)[5]) {
  return at + 4 <= length && std::memcmp(p + at, id, 4) == 0;
}

std::string plural(std::uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The first of the WAVE header's five format fields that is not CD audio's.
std::string waveFormatMismatch(const std::uint8_t* head, std::size_t length) {
  if (length < kFixedHeaderBytes) return "its header ends before its format fields";
  const std::string mismatch =
      cdFormatMismatch(readLe16(head + 22), readLe32(head + 24), readLe16(head + 34));
  if (!mismatch.empty()) return mismatch;
  if (readLe32(head + 28) != kCdBytesPerSecond)
    return plural(readLe32(head + 28), "byte", "bytes") + " a second; CD audio is " +
           plural(kCdBytesPerSecond, "byte", "bytes") + " a second";
  return plural(readLe16(head + 32), "byte", "bytes") + " a frame; CD audio is " +
         plural(kBlockAlign, "byte", "bytes") + " a frame";
}

// What the checks found, kept in the image for a file of `size` bytes as
// the scan and the report see it.
// A disc image is no track, whatever its size: its tracks are told apart
// later, each by its own.
void keepVerdict(const LoadVerdict& verdict, std::uint64_t size, bool discImage, AudioImage& image,
                 TrackId& track) {
  image.size = size;
  image.dataChunkOffset = verdict.dataChunkOffset;
  image.declaredDataSize = verdict.declaredDataSize;
  track = discImage ? TrackNone : verdict.track;
}

// What a failed load leaves: no buffer, no track.
void forget(AudioImage& image, TrackId& track) {
  image = AudioImage{};
  track = TrackNone;
}

// Whether the checks refuse the file: for a disc image, any size will do.
bool refused(const LoadVerdict& verdict, bool discImage) {
  if (verdict.message == nullptr) return false;
  return !(discImage && verdict.message == kNotFromAlbum);
}

// Keeps the file open for a disc image's reads and copy, its samples
// from `samplesAt` on; the image's own bytes are read track by track.
bool keepSource(const RipFile& file, const std::string& name, const FileIo& io,
                std::uint64_t samplesAt, AudioImage& image, TrackId& track, LoadFailure* failure) {
  OwnedFd kept(::fcntl(file.fd, F_DUPFD_CLOEXEC, 0));
  if (kept.get() < 0) {
    forget(image, track);
    *failure = cannotOpen(name, std::strerror(errno));
    return false;
  }
  image.source.file = std::move(kept);
  image.source.io = io;
  image.source.samplesAt = samplesAt;
  image.source.stamp = file.stamp;
  return true;
}

LoadFailure failureOf(const LoadVerdict& verdict, const std::string& name) {
  if (!verdict.reason.empty()) return notCdAudio(name, verdict.reason);
  if (verdict.message == kNotFromAlbum) return notFromAlbum();
  return {verdict.message, {}};
}

// A WAVE whose samples sit among other chunks, or a raw image, loaded as
// its canonical form: the header checks judge the canonical header with
// `formatFields` (its 16 bytes from the format tag on) and the canonical
// size, so the messages, the track and the report are that form's; the
// image holds that form, and the bytes around the samples are kept for the
// copy.
bool loadFromChunks(const RipFile& file, const std::string& name, const FileIo& io,
                    const WaveChunkLayout& layout, const std::uint8_t* formatFields, bool discImage,
                    AudioImage& image, TrackId& track, LoadFailure* failure) {
  std::uint8_t canonical[kCanonicalHeaderBytes];
  writeCanonicalHeader(canonical, layout.dataSize);
  std::memcpy(canonical + kFormatFieldsAt, formatFields, kFormatFieldsBytes);
  const std::uint64_t canonicalSize = kCanonicalHeaderBytes + std::uint64_t{layout.dataSize};
  const LoadVerdict verdict =
      judgeHeader(canonical, kFixedHeaderBytes, canonical + kFixedHeaderBytes, canonicalSize);
  if (refused(verdict, discImage)) {
    *failure = failureOf(verdict, name);
    return false;
  }
  keepVerdict(verdict, canonicalSize, discImage, image, track);
  // As for any WAVE: a clean track's verdict needs none of its bytes.
  if (!discImage && !trackFacts(track).scanned) return true;

  // The walk kept every chunk inside the file, so the samples end in it.
  const std::uint64_t samplesEnd = layout.samplesAt + layout.dataSize;
  const std::uint64_t beforeBytes = layout.samplesAt;
  const std::uint64_t afterBytes = file.size - samplesEnd;
  if (beforeBytes + afterBytes > kMaxBytesAroundSamples) {
    forget(image, track);
    *failure = cannotOpen(name, "its other chunks take more than " +
                                    std::to_string(kMaxBytesAroundSamples >> 20) + " MiB");
    return false;
  }
  ImageBytes bytes = allocateImageBytes(canonicalSize);
  if (bytes == nullptr) {
    forget(image, track);
    *failure = cannotOpen(name, kOutOfMemory);
    return false;
  }
  std::memcpy(bytes.get(), canonical, kCanonicalHeaderBytes);
  OriginalWave original;
  original.active = true;
  original.before.resize(static_cast<std::size_t>(beforeBytes));
  original.after.resize(static_cast<std::size_t>(afterBytes));
  // A disc image's samples are read track by track, when they are scanned.
  if (!readFully(io, file.fd, original.before.data(), beforeBytes, 0) ||
      (!discImage &&
       !readFully(io, file.fd, bytes.get() + kSampleBase, layout.dataSize, layout.samplesAt)) ||
      !readFully(io, file.fd, original.after.data(), afterBytes, samplesEnd)) {
    *failure = cannotOpen(name, readFailureReason(errno));
    forget(image, track);
    return false;
  }
  image.bytes = std::move(bytes);
  image.original = std::move(original);
  return !discImage || keepSource(file, name, io, layout.samplesAt, image, track, failure);
}

// The format chunk's first 16 bytes as the plain form has them
// (plainFormatFields); false, errno set, when they cannot be read.
bool readPlainFormat(const RipFile& file, const FileIo& io, const WaveChunkLayout& layout,
                     std::uint8_t* out) {
  std::uint8_t body[kExtensibleFormatBytes];
  const std::size_t length = std::min<std::size_t>(layout.formatSize, sizeof body);
  if (!readFully(io, file.fd, body, length, layout.formatAt)) return false;
  plainFormatFields(body, length, out);
  return true;
}

// Whether a well-formed list is loaded from its chunks rather than from its
// fixed header: it has other chunks (an RF64's ds64 among them), or its
// format fields read otherwise as the plain form than as they stand.
bool takenFromList(const RipFile& file, const WaveChunkLayout& layout,
                   const std::uint8_t* plainFields) {
  // A well-formed list is longer than the fixed header, which `head` holds.
  return layout.otherChunks || file.headLength < kFormatFieldsAt + kFormatFieldsBytes ||
         std::memcmp(file.head + kFormatFieldsAt, plainFields, kFormatFieldsBytes) != 0;
}

enum class ListLoad { NotTaken, Loaded, Failed };

// The load from the chunk list, where the file's list is taken for it.
ListLoad loadFromList(const RipFile& file, const std::string& name, const FileIo& io,
                      bool discImage, AudioImage& image, TrackId& track, LoadFailure* failure) {
  if (!isWaveHead(file.head, file.headLength)) return ListLoad::NotTaken;
  WaveChunkLayout layout;
  const WaveChunkWalk walk = walkWaveChunks(
      file.size,
      [&file, &io](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        return readFully(io, file.fd, out, count, offset);
      },
      &layout);
  std::uint8_t fields[kFormatFieldsBytes];
  if (walk == WaveChunkWalk::ReadFailed ||
      (walk == WaveChunkWalk::WellFormed && !readPlainFormat(file, io, layout, fields))) {
    *failure = cannotOpen(name, readFailureReason(errno));
    return ListLoad::Failed;
  }
  if (walk != WaveChunkWalk::WellFormed || !takenFromList(file, layout, fields))
    return ListLoad::NotTaken;
  return loadFromChunks(file, name, io, layout, fields, discImage, image, track, failure)
             ? ListLoad::Loaded
             : ListLoad::Failed;
}

}  // namespace

LoadFailure cannotOpen(const std::string& name, const std::string& reason) {
  return {"Could not open file " + name + "!", "cannot open " + name + ": " + reason,
          LoadFailureKind::CannotOpen};
}

LoadFailure notFromAlbum() {
  return {kNotFromAlbum, {}, LoadFailureKind::NotFromAlbum};
}

std::string readFailureReason(int error) {
  return error != 0 ? std::strerror(error) : "the file ended early";
}

LoadFailure notCdAudio(const std::string& name, const std::string& reason) {
  return {kNotCdAudio, name + ": " + reason, LoadFailureKind::NotCdAudio};
}

std::string cdFormatMismatch(std::uint32_t channels, std::uint32_t sampleRate,
                             std::uint32_t bitsPerSample) {
  if (channels != kCdChannels)
    return plural(channels, "channel", "channels") + "; CD audio has " +
           plural(kCdChannels, "channel", "channels");
  if (sampleRate != kCdSampleRate)
    return std::to_string(sampleRate) + " Hz; CD audio is " + std::to_string(kCdSampleRate) + " Hz";
  if (bitsPerSample != kCdBitsPerSample)
    return plural(bitsPerSample, "bit", "bits") + " a sample; CD audio has " +
           plural(kCdBitsPerSample, "bit", "bits");
  return {};
}

bool readFully(const FileIo& io, int fd, std::uint8_t* out, std::uint64_t count,
               std::uint64_t offset) {
  errno = 0;
  while (count > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 30));
    const ssize_t got = io.readAt(fd, out, chunk, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = 0;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool readFully(int fd, std::uint8_t* out, std::uint64_t count, std::uint64_t offset) {
  return readFully(FileIo{}, fd, out, count, offset);
}

RipFile::~RipFile() {
  if (fd >= 0) ::close(fd);
}

std::uint64_t dataChunkOffsetOf(const std::uint8_t* head) {
  return 20 + static_cast<std::uint64_t>(readLe32(head + 16));
}

LoadVerdict judgeHeader(const std::uint8_t* head, std::size_t headLength,
                        const std::uint8_t* chunkHeader, std::uint64_t fileSize) {
  LoadVerdict verdict;
  if (!idIs(head, headLength, 0, "RIFF") || !idIs(head, headLength, 8, "WAVE")) {
    verdict.message = "Not a WAVE file!";
    return verdict;
  }
  if (!fieldIs16(head, headLength, 20, 1)) {
    verdict.message = "Invalid audio format!";
    return verdict;
  }
  if (!fieldIs16(head, headLength, 22, kCdChannels) ||
      !fieldIs32(head, headLength, 24, kCdSampleRate) ||
      !fieldIs16(head, headLength, 34, kCdBitsPerSample) ||
      !fieldIs32(head, headLength, 28, kCdBytesPerSecond) ||
      !fieldIs16(head, headLength, 32, kBlockAlign)) {
    verdict.message = kNotCdAudio;
    verdict.reason = waveFormatMismatch(head, headLength);
    return verdict;
  }
  // A chunk header cut off by the end of the file is no data chunk: without
  // its size field there is no frame count to scan.
  if (chunkHeader == nullptr || !idIs(chunkHeader, kChunkHeaderBytes, 0, "data")) {
    verdict.message = "No wave data found";
    return verdict;
  }
  // Known before the size is judged: a disc image of no track's size is
  // laid out from them.
  verdict.dataChunkOffset = dataChunkOffsetOf(head);
  verdict.declaredDataSize = readLe32(chunkHeader + 4);
  verdict.track = trackForSize(fileSize);
  if (verdict.track == TrackNone) verdict.message = kNotFromAlbum;
  return verdict;
}

LoadVerdict checkImage(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t fileSize) {
  const std::uint64_t held = std::min(length, fileSize);
  const std::size_t headLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(held, kFixedHeaderBytes));
  const std::uint8_t* chunkHeader = nullptr;
  if (headLength == kFixedHeaderBytes) {
    const std::uint64_t at = dataChunkOffsetOf(bytes);
    if (at + kChunkHeaderBytes <= held) chunkHeader = bytes + at;
  }
  return judgeHeader(bytes, headLength, chunkHeader, fileSize);
}

bool stampOf(int fd, FileStamp* stamp) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  stamp->size = static_cast<std::uint64_t>(info.st_size);
  stamp->modified = info.st_mtim.tv_sec;
  stamp->modifiedNanoseconds = info.st_mtim.tv_nsec;
  stamp->changed = info.st_ctim.tv_sec;
  stamp->changedNanoseconds = info.st_ctim.tv_nsec;
  return true;
}

bool keepsStamp(int fd, const FileStamp& stamp) {
  FileStamp now;
  return stampOf(fd, &now) && now == stamp;
}

bool openRip(const std::string& name, RipFile& file, std::string* err) {
  // O_NONBLOCK keeps a named pipe without a writer from hanging the open; it
  // changes nothing for the regular files that are read.
  file.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  // Only a regular file has a size to measure and bytes to repair; a
  // directory would open but fail on the first read, a pipe has no size.
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
    *err = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *err = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "it is no regular file";
    return false;
  }
  file.size = static_cast<std::uint64_t>(info.st_size);
  if (!stampOf(file.fd, &file.stamp)) {
    *err = std::strerror(errno);
    return false;
  }
  file.headLength = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kFixedHeaderBytes));
  if (readFully(file.fd, file.head, file.headLength, 0)) return true;
  *err = readFailureReason(errno);
  return false;
}

bool loadWaveImage(const RipFile& file, const std::string& name, const FileIo& io,
                   AudioImage& image, TrackId& track, LoadFailure* failure, bool discImage) {
  forget(image, track);
  const std::uint64_t size = file.size;
  const std::uint8_t* head = file.head;
  const std::size_t headLength = file.headLength;

  std::uint8_t chunkHeader[kChunkHeaderBytes];
  bool haveChunkHeader = false;
  if (headLength == kFixedHeaderBytes) {
    const std::uint64_t at = dataChunkOffsetOf(head);
    if (at + kChunkHeaderBytes <= size) {
      if (!readFully(io, file.fd, chunkHeader, kChunkHeaderBytes, at)) {
        *failure = cannotOpen(name, readFailureReason(errno));
        return false;
      }
      haveChunkHeader = true;
    }
  }
  const LoadVerdict verdict =
      judgeHeader(head, headLength, haveChunkHeader ? chunkHeader : nullptr, size);

  // Other chunks around the samples, an RF64 file or an extensible format
  // chunk: only a well-formed chunk list is taken for them, since a list
  // that is not cannot say where the samples end. Anything else, and the
  // canonical list of a plain format and a data chunk alone, is judged from
  // its fixed header as it always was: the file sizes the tracks are known
  // by, a declared size past the end of the file and a byte after the last
  // frame all stay as such rips have always been read.
  const ListLoad fromList = loadFromList(file, name, io, discImage, image, track, failure);
  if (fromList != ListLoad::NotTaken) return fromList == ListLoad::Loaded;

  if (refused(verdict, discImage)) {
    *failure = failureOf(verdict, name);
    return false;
  }

  keepVerdict(verdict, size, discImage, image, track);
  // The clean tracks' verdict rests on the size alone and nothing of their
  // samples is ever looked at, so they are not read: memory stays small
  // whatever the file's size.
  if (!discImage && !trackFacts(track).scanned) return true;

  // Left uninitialised: every byte is overwritten by the read, or the
  // buffer is dropped.
  ImageBytes bytes = allocateImageBytes(size);
  // A read error or a file that shrank since it was measured would leave
  // part of the buffer unread; repairing and writing that would turn an I/O
  // error into a silently corrupted copy. Without memory for it, the file
  // cannot be opened for repair either.
  if (bytes == nullptr) {
    forget(image, track);
    *failure = cannotOpen(name, kOutOfMemory);
    return false;
  }
  // A disc image's header alone: its samples are read track by track,
  // when they are scanned.
  const std::uint64_t readNow = discImage ? std::min(size, kSampleBase) : size;
  if (!readFully(io, file.fd, bytes.get(), readNow, 0)) {
    *failure = cannotOpen(name, readFailureReason(errno));
    forget(image, track);
    return false;
  }
  image.bytes = std::move(bytes);
  if (!discImage) return true;
  image.source.read.push_back({0, readNow});
  return keepSource(file, name, io, kSampleBase, image, track, failure);
}

namespace {

// A raw image too long for a CD: what the FLAC load says of such a stream.
LoadFailure longerThanCd(const std::string& name, std::uint64_t frames) {
  return {kNotFromAlbum,
          name + ": its " + std::to_string(frames) + " samples are more than a CD's " +
              std::to_string(kMostCdFrames) + " (99:59:74)",
          LoadFailureKind::NotFromAlbum};
}

}  // namespace

bool loadRawImage(const RipFile& file, const std::string& name, const FileIo& io, bool bigEndian,
                  AudioImage& image, LoadFailure* failure) {
  TrackId track = TrackNone;
  forget(image, track);
  const std::uint64_t frames = file.size / kBlockAlign;
  if (frames > kMostCdFrames) {
    *failure = longerThanCd(name, frames);
    return false;
  }
  // The samples from byte 0, every whole frame of them; the bytes of a
  // frame cut off by the end of the file are kept after them.
  WaveChunkLayout layout;
  layout.samplesAt = 0;
  layout.dataSize = static_cast<std::uint32_t>(frames * kBlockAlign);
  std::uint8_t canonical[kCanonicalHeaderBytes];
  writeCanonicalHeader(canonical, layout.dataSize);
  if (!loadFromChunks(file, name, io, layout, canonical + kFormatFieldsAt, true, image, track,
                      failure))
    return false;
  image.source.bigEndian = bigEndian;
  return true;
}
