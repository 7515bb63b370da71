// The FLAC load: the metadata blocks walked and checked, the CD format and
// the number of samples from STREAMINFO, the track chosen by the canonical
// WAVE's size, then the frames decoded into the image with the index of the
// input kept for the copy.
#include "flac/flac_load.h"

#include <FLAC/format.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "flac/flac_cuesheet.h"
#include "flac/flac_decode.h"
#include "flac/flac_format.h"
#include "flac/flac_state.h"
#include "image/audio_image.h"
#include "image/cd_format.h"
#include "image/load.h"
#include "image/tracks.h"

namespace {

constexpr std::size_t kId3HeaderBytes = 10;
// An APPLICATION block starts with its 4-byte registered id.
constexpr std::uint32_t kApplicationIdBytes = 4;

// A stream opened for decoding: its frames and what STREAMINFO says.
struct Stream {
  FlacFrames frames;
  std::uint64_t total = 0;  // samples, counted where STREAMINFO gives none
  std::vector<FlacBlock> blocks;
  // The file as it was before anything of it was read.
  FileStamp stamp;
  // Its first CUESHEET block, where it has one, and its CUESHEET tags.
  std::unique_ptr<FLAC__StreamMetadata, DeleteFlacMetadata> cueSheet;
  std::vector<std::string> cueSheetTags;
};

// What went wrong, for the load's failure: a read, the stream itself, or
// more audio than a CD holds.
struct Fault {
  const char* damage = nullptr;
  std::string unreadable;
  std::string longerThanCd;
};

bool readFailed(Fault& fault) {
  fault.unreadable = readFailureReason(errno);
  return false;
}

bool damaged(Fault& fault, const char* why) {
  fault.damage = why;
  return false;
}

// kMostCdSamples as the reasons give it.
std::string mostCdText() {
  return std::to_string(kMostCdSamples) + " (99:59:74)";
}

bool longerThanCd(Fault& fault, const std::string& why) {
  fault.longerThanCd = why;
  return false;
}

// Walks the metadata blocks' 4-byte headers from "fLaC" on to where the
// frames start, holding each to what the format requires of its place and
// size. libFLAC checks their contents afterwards.
bool walkBlocks(int fd, std::uint64_t markerAt, std::uint64_t fileEnd, Stream& s, Fault& fault) {
  std::uint64_t at = markerAt + 4;
  for (bool last = false; !last;) {
    std::uint8_t header[4];
    if (at + sizeof header > fileEnd) return damaged(fault, "it ends inside its metadata");
    if (!readFully(s.frames.io.file, fd, header, sizeof header, at)) return readFailed(fault);
    last = (header[0] & 0x80) != 0;
    const unsigned type = header[0] & 0x7fu;
    const std::uint32_t length =
        static_cast<std::uint32_t>(header[1] << 16 | header[2] << 8 | header[3]);
    const bool first = s.blocks.empty();
    if (first != (type == FLAC__METADATA_TYPE_STREAMINFO))
      return damaged(fault,
                     first ? "its first block is not STREAMINFO" : "it has a second STREAMINFO");
    if (type == FLAC__METADATA_TYPE_STREAMINFO && length != kStreamInfoBytes)
      return damaged(fault, "its STREAMINFO is not 34 bytes long");
    if (type == FLAC__METADATA_TYPE_APPLICATION && length < kApplicationIdBytes)
      return damaged(fault, "an APPLICATION block is too short to hold its id");
    if (at + sizeof header + length > fileEnd) return damaged(fault, "it ends inside its metadata");
    s.blocks.push_back({at, type, length});
    at += sizeof header + std::uint64_t{length};
  }
  s.frames.begin = at;
  return true;
}

// The blocking strategy and number of the first frame, from its header:
// what every frame's number is counted from.
bool readFirstFrame(int fd, Stream& s, Fault& fault) {
  std::uint8_t header[16];
  const auto length = static_cast<std::size_t>(
      std::min<std::uint64_t>(sizeof header, s.frames.end - s.frames.begin));
  if (length == 0) return true;
  if (!readFully(s.frames.io.file, fd, header, length, s.frames.begin)) return readFailed(fault);
  FlacFrameHeader parsed;
  // A header that does not parse is left to the decoder, which says why.
  s.frames.variableBlocksize = length >= 2 && (header[1] & 0x01) != 0;
  if (parseFrameHeader(header, length, parsed)) s.frames.firstNumber = parsed.number;
  return true;
}

// Opens the stream: its blocks, STREAMINFO and first frame checked, and its
// number of samples, counted by decoding them all where STREAMINFO gives
// none (which checks the stream on the way), every read and decode through
// `io`. `cdFormat` gets what is not CD audio about it, empty when it is.
bool openStream(int fd, std::uint64_t markerAt, const FlacIo& io, Stream& s, std::string& cdFormat,
                Fault& fault) {
  s.frames.io = io;
  if (!stampOf(fd, &s.stamp)) return readFailed(fault);
  s.frames.fd = fd;
  s.frames.end = s.stamp.size;
  if (!walkBlocks(fd, markerAt, s.frames.end, s, fault)) return false;
  FlacMetadata metadata;
  if (!readFlacMetadata(io.file, fd, markerAt, s.frames.begin, metadata)) {
    fault.damage = metadata.damage;
    fault.unreadable = metadata.unreadable;
    return false;
  }
  s.cueSheet = std::move(metadata.cueSheet);
  s.cueSheetTags = std::move(metadata.cueSheetTags);
  const FLAC__StreamMetadata_StreamInfo& streamInfo = metadata.streamInfo;
  cdFormat =
      cdFormatMismatch(streamInfo.channels, streamInfo.sample_rate, streamInfo.bits_per_sample);
  if (!cdFormat.empty()) return false;
  if (!readFully(io.file, fd, s.frames.streamInfo, kStreamInfoBytes, s.blocks.front().offset + 4))
    return readFailed(fault);
  if (streamInfo.min_blocksize == streamInfo.max_blocksize)
    s.frames.nominalBlockSize = streamInfo.max_blocksize;
  if (!readFirstFrame(fd, s, fault)) return false;
  s.total = streamInfo.total_samples;
  // Refused before a frame is decoded, or, where STREAMINFO gives no count,
  // as soon as the frames pass it: a stream can claim or hold far more
  // audio than any disc, in a few hundred kilobytes of silent frames.
  if (s.total > kMostCdSamples)
    return longerThanCd(fault, "its STREAMINFO gives " + std::to_string(s.total) +
                                   " samples, more than a CD's " + mostCdText());
  if (s.total != 0) return true;
  FlacDecoded counted;
  FlacTarget bounded;
  bounded.most = kMostCdSamples;
  if (!decodeFlacFrames(s.frames, bounded, counted)) {
    if (counted.pastMost)
      return longerThanCd(fault, "it holds more samples than a CD's " + mostCdText());
    fault.damage = counted.damage;
    fault.unreadable = counted.unreadable;
    return false;
  }
  s.total = counted.samples;
  return true;
}

// Where a load puts the rip: the caller's image, track and state.
struct Rip {
  AudioImage& image;
  TrackId& track;
  FlacState& flac;

  // What a failed load leaves, and every load starts from.
  void forget() const {
    image = AudioImage{};
    track = TrackNone;
    flac = FlacState{};
  }
};

bool fail(const Rip& rip, LoadFailure* failure, LoadFailure why) {
  rip.forget();
  *failure = std::move(why);
  return false;
}

bool failOn(const Rip& rip, const Fault& fault, const std::string& name, LoadFailure* failure) {
  if (!fault.longerThanCd.empty())
    return fail(rip, failure,
                {kNotFromAlbum, name + ": " + fault.longerThanCd, LoadFailureKind::NotFromAlbum});
  if (fault.damage == nullptr) return fail(rip, failure, cannotOpen(name, fault.unreadable));
  return fail(rip, failure, {"FLAC file " + name + " is damaged: " + fault.damage, {}});
}

// The load up to the choice of track; on failure says why and keeps nothing.
bool openForLoad(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
                 Stream& s, const Rip& rip, LoadFailure* failure) {
  rip.forget();
  std::string cdFormat;
  Fault fault;
  if (openStream(fd, markerAt, io, s, cdFormat, fault)) return true;
  if (!cdFormat.empty()) return fail(rip, failure, notCdAudio(name, cdFormat));
  return failOn(rip, fault, name, failure);
}

void describeImage(const Stream& s, std::uint64_t markerAt, const Rip& rip) {
  const std::uint64_t size = canonicalWaveSize(s.total);
  rip.image.size = size;
  rip.image.dataChunkOffset = kCanonicalHeaderBytes - kChunkHeaderBytes;
  rip.image.declaredDataSize = static_cast<std::uint32_t>(size - kCanonicalHeaderBytes);
  rip.flac.active = true;
  rip.flac.markerAt = markerAt;
  rip.flac.io = s.frames.io;
}

// The checksum of the bytes outside the frames: everything in front of
// them and everything after them.
bool checksumOutside(int fd, const FlacState& flac, std::uint64_t& h) {
  h = kOutsideChecksumStart;
  std::uint8_t chunk[64 * 1024];
  const std::uint64_t ranges[2][2] = {{0, flac.framesAt}, {flac.trailerAt, flac.fileEnd}};
  for (const auto& range : ranges) {
    for (std::uint64_t at = range[0]; at < range[1];) {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, range[1] - at));
      if (!readFully(flac.io.file, fd, chunk, count, at)) return false;
      h = outsideChecksumStep(h, chunk, count);
      at += count;
    }
  }
  return true;
}

// Decodes the audio into the image, keeps the index of the input's blocks
// and frames, and keeps the input open for the copy. Without `whole` (a
// disc image), every frame is decoded and checked but none is kept: the
// image is laid out whole and its pages are left untouched until the
// frames of a scanned track are decoded into them (readFlacImageFrames).
bool readForCopy(int fd, Stream& s, const std::string& name, bool whole, const Rip& rip,
                 LoadFailure* failure) {
  ImageBytes bytes = allocateImageBytes(canonicalWaveSize(s.total));
  if (bytes == nullptr) return fail(rip, failure, cannotOpen(name, kOutOfMemory));
  writeCanonicalHeader(bytes.get(), rip.image.declaredDataSize);
  FlacTarget target;
  target.samples = whole ? bytes.get() + kSampleBase : nullptr;
  target.frames = s.total;
  target.indexed = true;
  FlacDecoded decoded;
  if (!decodeFlacFrames(s.frames, target, decoded))
    return failOn(rip, {decoded.damage, decoded.unreadable, {}}, name, failure);
  rip.image.bytes = std::move(bytes);
  FlacState& flac = rip.flac;
  flac.blocks = std::move(s.blocks);
  flac.framesAt = s.frames.begin;
  flac.trailerAt = decoded.trailerAt;
  flac.fileEnd = s.frames.end;
  flac.variableBlocksize = s.frames.variableBlocksize;
  flac.firstNumber = s.frames.firstNumber;
  flac.nominalBlockSize = s.frames.nominalBlockSize;
  std::memcpy(flac.streamInfo, s.frames.streamInfo, kStreamInfoBytes);
  flac.frames = std::move(decoded.frames);
  if (!whole) flac.held.assign(flac.frames.size(), 0);
  flac.signatureSnapshots = std::move(decoded.signatureSnapshots);
  flac.stamp = s.stamp;
  if (!checksumOutside(fd, flac, flac.outsideChecksum))
    return fail(rip, failure, cannotOpen(name, readFailureReason(errno)));
  flac.input = OwnedFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (flac.input.get() < 0) return fail(rip, failure, cannotOpen(name, std::strerror(errno)));
  return true;
}

}  // namespace

std::uint64_t outsideChecksumStep(std::uint64_t h, const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
  return h;
}

std::uint64_t flacMarkerOffset(const std::uint8_t* head, std::size_t length) {
  // "ID3", two version bytes, a flags byte, and the tag's size after its
  // header as four 7-bit bytes; a footer of 10 more bytes when flagged.
  if (length < kId3HeaderBytes || head[0] != 'I' || head[1] != 'D' || head[2] != '3') return 0;
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < kId3HeaderBytes; ++i) {
    if (head[i] & 0x80) return 0;
    size = size << 7 | head[i];
  }
  const bool footer = (head[5] & 0x10) != 0;
  return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}
bool findFlacMarker(const RipFile& file, std::uint64_t& markerAt, bool& isFlac) {
  markerAt = flacMarkerOffset(file.head, file.headLength);
  std::uint8_t marker[4] = {};
  if (markerAt + sizeof marker <= file.headLength) {
    std::memcpy(marker, file.head + markerAt, sizeof marker);
  } else if (markerAt + sizeof marker <= file.size &&
             !readFully(file.fd, marker, sizeof marker, markerAt)) {
    return false;
  }
  isFlac = std::memcmp(marker, "fLaC", sizeof marker) == 0;
  return true;
}

std::uint64_t canonicalWaveSize(std::uint64_t frames) {
  return kCanonicalHeaderBytes + kBlockAlign * frames;
}

bool loadFlacImage(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
                   AudioImage& image, TrackId& track, FlacState& flac, LoadFailure* failure,
                   EmbeddedSheet* sheet) {
  const Rip rip{image, track, flac};
  Stream s;
  if (!openForLoad(fd, markerAt, name, io, s, rip, failure)) return false;
  const TrackId identified = trackForSize(canonicalWaveSize(s.total));
  if (identified == TrackNone) {
    // It may be a whole disc: its own sheet, read with its other blocks.
    if (sheet != nullptr) *sheet = embeddedSheetOf(s.cueSheet.get(), s.cueSheetTags, name, s.total);
    return fail(rip, failure, notFromAlbum());
  }
  describeImage(s, markerAt, rip);
  track = identified;
  // As for a WAVE rip, the clean tracks' samples are never looked at.
  if (!trackFacts(identified).scanned) return true;
  return readForCopy(fd, s, name, true, rip, failure);
}

namespace {

// The whole stream decoded and indexed, when its canonical WAVE is at most
// `longest` bytes.
bool loadWhole(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
               std::uint64_t longest, const Rip& rip, LoadFailure* failure) {
  Stream s;
  if (!openForLoad(fd, markerAt, name, io, s, rip, failure)) return false;
  if (canonicalWaveSize(s.total) > longest) return fail(rip, failure, notFromAlbum());
  describeImage(s, markerAt, rip);
  return readForCopy(fd, s, name, true, rip, failure);
}

}  // namespace

bool loadFlacStream(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
                    AudioImage& image, TrackId& track, FlacState& flac, LoadFailure* failure) {
  // A stream longer than any track is no rip of the album, and its image
  // would be memory for nothing.
  return loadWhole(fd, markerAt, name, io, largestRipSize(), {image, track, flac}, failure);
}

// A CD's audio fits the canonical header's 32-bit data size.
static_assert(kMostCdSamples * kBlockAlign <= 0xFFFFFFFFu);

bool loadFlacDisc(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
                  AudioImage& image, TrackId& track, FlacState& flac, LoadFailure* failure) {
  const Rip rip{image, track, flac};
  Stream s;
  if (!openForLoad(fd, markerAt, name, io, s, rip, failure)) return false;
  describeImage(s, markerAt, rip);
  return readForCopy(fd, s, name, false, rip, failure);
}

FlacFrames loadedFlacFrames(const FlacState& flac) {
  FlacFrames stream;
  stream.fd = flac.input.get();
  stream.begin = flac.framesAt;
  stream.end = flac.trailerAt;
  std::memcpy(stream.streamInfo, flac.streamInfo, kStreamInfoBytes);
  stream.variableBlocksize = flac.variableBlocksize;
  stream.firstNumber = flac.firstNumber;
  stream.nominalBlockSize = flac.nominalBlockSize;
  stream.io = flac.io;
  return stream;
}

bool readFlacImageFrames(AudioImage& image, FlacState& flac, std::uint64_t first,
                         std::uint64_t count, std::string* err) {
  std::vector<char>& held = flac.held;
  if (held.empty() || count == 0) return true;
  const std::uint32_t frames = heldFrameCount(image);
  if (first > frames || count > frames - first) {
    *err = "its tracks reach past its end";
    return false;
  }
  // Whole frames, so that a frame reaching into the next track is there
  // whole for the copy to encode again; a frame held already may hold a
  // repair, and is left as it is.
  const std::size_t from = frameHolding(flac, first),
                    to = frameHolding(flac, first + count - 1) + 1;
  std::vector<FlacSpan> spans;
  for (std::size_t i = from; i < to;) {
    std::size_t end = i;
    while (end < to && held[end] == 0) ++end;
    appendFlacSpans(flac.frames, i, end, spans);
    for (i = end; i < to && held[i] != 0;) ++i;
  }
  if (!decodeFlacSpans(loadedFlacFrames(flac), spans, image.bytes.get() + kSampleBase, {}, err))
    return false;
  std::fill(held.begin() + static_cast<std::ptrdiff_t>(from),
            held.begin() + static_cast<std::ptrdiff_t>(to), 1);
  return true;
}

bool readFlacSamples(int fd, std::uint64_t markerAt, const FlacIo& io, const FlacFrameSink& sink,
                     std::uint64_t& frames) {
  Stream s;
  std::string cdFormat;
  Fault fault;
  if (!openStream(fd, markerAt, io, s, cdFormat, fault)) return false;
  frames = s.total;
  FlacTarget target;
  target.frames = s.total;
  target.sink = &sink;
  FlacDecoded decoded;
  return decodeFlacFrames(s.frames, target, decoded);
}
