// The FLAC load: the stream decoded into an image laid out as its canonical
// WAVE, on the pool where it comes apart cleanly and by one decoder
// otherwise, with an index of the input's metadata blocks and frames and
// a checksum of each frame's samples kept for the copy.
#include "flac/flac_load.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "flac/flac_state.h"
#include "flac/pooled_decode.h"
#include "image/audio_image.h"
#include "image/cd_format.h"
#include "image/load.h"
#include "image/tracks.h"

namespace {

constexpr std::size_t kId3HeaderBytes = 10;

struct DeleteDecoder {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
using Decoder = std::unique_ptr<FLAC__StreamDecoder, DeleteDecoder>;

// One decoding of the stream, from "fLaC" to its end.
struct Decoding {
  int fd = -1;
  std::uint64_t offset = 0;  // of the next read in the file
  bool readFailed = false;
  // Why the stream is damaged, or null while it is sound.
  const char* damage = nullptr;
  bool haveStreamInfo = false;
  FLAC__StreamMetadata_StreamInfo streamInfo{};
  // Where decoded frames go: an image of `capacity` frames, or nowhere when
  // they are only counted.
  std::uint8_t* samples = nullptr;
  std::uint64_t capacity = 0;
  std::uint64_t frames = 0;
  // Where the next frame starts, and whether frames go into flacState's
  // index (when their samples go into an image).
  std::uint64_t nextFrameAt = 0;
  // Where decoded frames go instead, one at a time, when there is no image.
  const FlacFrameSink* sink = nullptr;
  std::vector<std::uint8_t> scratch;
};

void markDamaged(Decoding& d, const char* why) {
  if (d.damage == nullptr) d.damage = why;
}

FLAC__StreamDecoderReadStatus readInput(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        std::size_t* bytes, void* context) {
  Decoding& d = *static_cast<Decoding*>(context);
  ssize_t got;
  do {
    got = loadReadAt(d.fd, buffer, *bytes, static_cast<off_t>(d.offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    d.readFailed = true;
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  *bytes = static_cast<std::size_t>(got);
  d.offset += static_cast<std::uint64_t>(got);
  return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus tellInput(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                        void* context) {
  *offset = static_cast<Decoding*>(context)->offset;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

// Puts the frame just decoded into the index: it ends where the decoder now
// stands (its position less what it holds unread), and starts where the
// one before it ended.
bool indexFrame(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame, Decoding& d,
                const std::uint8_t* samples) {
  FLAC__uint64 end = 0;
  if (!FLAC__stream_decoder_get_decode_position(decoder, &end) || end <= d.nextFrameAt ||
      end - d.nextFrameAt > UINT32_MAX)
    return false;
  FlacFrame entry;
  entry.offset = d.nextFrameAt;
  entry.length = static_cast<std::uint32_t>(end - d.nextFrameAt);
  entry.blockSize = frame->header.blocksize;
  entry.firstSample = d.frames;
  entry.checksum = flacSampleChecksum(samples, frame->header.blocksize);
  flacState.frames.push_back(entry);
  d.nextFrameAt = end;
  return true;
}

FLAC__StreamDecoderWriteStatus storeFrame(const FLAC__StreamDecoder* decoder,
                                          const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* context) {
  Decoding& d = *static_cast<Decoding*>(context);
  // Nothing after a fault is kept, so there is no use decoding on.
  if (d.damage != nullptr) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  if (frame->header.channels != kCdChannels || frame->header.bits_per_sample != kCdBitsPerSample ||
      frame->header.sample_rate != kCdSampleRate) {
    markDamaged(d, "a frame is not 16-bit stereo at 44100 Hz");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const std::uint32_t count = frame->header.blocksize;
  if (d.samples != nullptr) {
    // The image was sized by STREAMINFO's count; a stream holding more
    // than that contradicts its own header.
    if (count > d.capacity - d.frames) {
      markDamaged(d, "it holds more samples than its STREAMINFO says");
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    std::uint8_t* const first = d.samples + d.frames * kBlockAlign;
    std::uint8_t* out = first;
    for (std::uint32_t i = 0; i < count; ++i, out += kBlockAlign) {
      writeLe16(out, static_cast<std::uint16_t>(channels[0][i]));
      writeLe16(out + 2, static_cast<std::uint16_t>(channels[1][i]));
    }
    if (!indexFrame(decoder, frame, d, first)) {
      markDamaged(d, "the stream cannot be parsed");
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
  }
  if (d.sink != nullptr) {
    d.scratch.resize(std::size_t{count} * kBlockAlign);
    std::uint8_t* out = d.scratch.data();
    for (std::uint32_t i = 0; i < count; ++i, out += kBlockAlign) {
      writeLe16(out, static_cast<std::uint16_t>(channels[0][i]));
      writeLe16(out + 2, static_cast<std::uint16_t>(channels[1][i]));
    }
    if (!(*d.sink)(d.frames, d.scratch.data(), count)) {
      markDamaged(d, "it was not read to its end");
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
  }
  d.frames += count;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void keepStreamInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* context) {
  Decoding& d = *static_cast<Decoding*>(context);
  if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
    d.streamInfo = block->data.stream_info;
    d.haveStreamInfo = true;
  }
}

void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* context) {
  Decoding& d = *static_cast<Decoding*>(context);
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
      markDamaged(d, "lost sync");
      break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
      markDamaged(d, "a frame header is corrupt");
      break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      markDamaged(d, "a frame's CRC does not match");
      break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
      markDamaged(d, "a metadata block is corrupt");
      break;
    default:
      markDamaged(d, "the stream cannot be parsed");
      break;
  }
}

// What a run of the decoder came to.
enum class Outcome { Sound, Damaged, Unreadable };

Decoder startDecoder(Decoding& d) {
  Decoder decoder(FLAC__stream_decoder_new());
  if (decoder == nullptr) return nullptr;
  FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
  FLAC__stream_decoder_set_metadata_respond_all(decoder.get());
  if (FLAC__stream_decoder_init_stream(decoder.get(), readInput, nullptr, tellInput, nullptr,
                                       nullptr, storeFrame, keepStreamInfo, noteError,
                                       &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return nullptr;
  return decoder;
}

Outcome outcomeOf(const Decoding& d, bool processed) {
  if (d.readFailed) return Outcome::Unreadable;
  if (d.damage != nullptr || !processed || !d.haveStreamInfo) return Outcome::Damaged;
  return Outcome::Sound;
}

bool endedEarly(const FLAC__StreamDecoder* decoder) {
  return FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
}

// Reads "fLaC" and the metadata blocks, up to the first frame.
Outcome readMetadata(FLAC__StreamDecoder* decoder, Decoding& d) {
  const bool processed = FLAC__stream_decoder_process_until_end_of_metadata(decoder) != 0;
  const Outcome outcome = outcomeOf(d, processed);
  if (outcome == Outcome::Damaged) {
    markDamaged(d, !processed && endedEarly(decoder) ? "it ends inside its metadata"
                                                     : "it has no valid STREAMINFO");
  }
  return outcome;
}

// Decodes every frame, then checks the count against STREAMINFO's (when it
// gives one) and the audio against its MD5 signature.
Outcome readFrames(FLAC__StreamDecoder* decoder, Decoding& d) {
  const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0;
  Outcome outcome = outcomeOf(d, processed);
  // A file cut inside a frame also loses sync on the way; that it ends
  // early is what its owner needs to hear.
  if (outcome == Outcome::Damaged) {
    if (!processed && endedEarly(decoder)) d.damage = "it ends inside a frame";
    markDamaged(d, "it cannot be decoded");
  }
  if (outcome != Outcome::Sound) return outcome;
  const std::uint64_t declared = d.streamInfo.total_samples;
  if (declared != 0 && d.frames != declared) {
    markDamaged(d, d.frames < declared ? "it ends before its last sample"
                                       : "it holds more samples than its STREAMINFO says");
    return Outcome::Damaged;
  }
  // finish() compares the decoded audio with the signature when STREAMINFO
  // has one that is not all zeros.
  if (!FLAC__stream_decoder_finish(decoder)) {
    markDamaged(d, "MD5 signature does not match");
    return Outcome::Damaged;
  }
  return Outcome::Sound;
}

bool fail(LoadFailure* failure, LoadFailure why) {
  releaseImage();
  releaseFlacState();
  *failure = std::move(why);
  return false;
}

bool failOn(Outcome outcome, const Decoding& d, const std::string& name, LoadFailure* failure) {
  if (outcome == Outcome::Unreadable) return fail(failure, cannotOpen(name, readFailureReason()));
  return fail(failure, {"FLAC file " + name + " is damaged: " + d.damage, {}});
}

// Finds where each metadata block stands, from the 4-byte headers the
// decoder has just accepted, and where the frames start; then takes the
// checksum of everything in front of them.
bool indexBlocks(int fd, std::uint64_t markerAt) {
  std::uint64_t at = markerAt + 4;
  for (bool last = false; !last;) {
    std::uint8_t header[4];
    if (!readFully(fd, header, sizeof header, at)) return false;
    last = (header[0] & 0x80) != 0;
    const std::uint32_t length =
        static_cast<std::uint32_t>(header[1] << 16 | header[2] << 8 | header[3]);
    flacState.blocks.push_back({at, header[0] & 0x7fu, length});
    at += 4 + std::uint64_t{length};
  }
  flacState.framesAt = at;
  std::uint64_t h = kPrefixChecksumStart;
  std::uint8_t chunk[64 * 1024];
  for (std::uint64_t done = 0; done < at;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, at - done));
    if (!readFully(fd, chunk, count, done)) return false;
    h = prefixChecksumStep(h, chunk, count);
    done += count;
  }
  flacState.prefixChecksum = h;
  return true;
}

// Decodes the whole stream into a new image of `frames` frames.
Outcome decodeInto(std::uint64_t frames, int fd, std::uint64_t markerAt, Decoding& d) {
  const std::uint64_t size = canonicalWaveSize(frames);
  ImageBytes bytes = allocateImageBytes(size);
  if (bytes == nullptr) return Outcome::Unreadable;
  writeCanonicalHeader(bytes.get(), static_cast<std::uint32_t>(size - kCanonicalHeaderBytes));
  d = Decoding{};
  d.fd = fd;
  d.offset = markerAt;
  d.samples = bytes.get() + kSampleBase;
  d.capacity = frames;
  d.nextFrameAt = flacState.framesAt;
  flacState.frames.reserve(frames / 1152 + 16);
  // A sound stream comes apart at its frame headers and decodes on the
  // pool; anything else is decoded again in one piece, which says what is
  // wrong with it.
  if (decodeFramesOnPool(fd, d.samples, frames)) {
    audioImage.bytes = std::move(bytes);
    return Outcome::Sound;
  }
  flacState.frames.clear();
  Decoder decoder = startDecoder(d);
  if (decoder == nullptr) return Outcome::Unreadable;
  const Outcome outcome = readFrames(decoder.get(), d);
  if (outcome == Outcome::Sound) audioImage.bytes = std::move(bytes);
  return outcome;
}

}  // namespace

// The checksum of the bytes in front of the frames; FNV-1a, carried on
// from `h` over `length` more bytes.
std::uint64_t prefixChecksumStep(std::uint64_t h, const std::uint8_t* bytes, std::size_t length) {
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

namespace {

// The load up to the choice of track: the metadata, the CD format and the
// number of frames, from STREAMINFO or counted. On failure prints its
// message and keeps nothing.
bool countFrames(int fd, std::uint64_t markerAt, const std::string& name, std::uint64_t& frames,
                 LoadFailure* failure) {
  releaseImage();
  releaseFlacState();
  Decoding d;
  d.fd = fd;
  d.offset = markerAt;
  Decoder decoder = startDecoder(d);
  if (decoder == nullptr) return fail(failure, cannotOpen(name, std::strerror(ENOMEM)));
  Outcome outcome = readMetadata(decoder.get(), d);
  if (outcome != Outcome::Sound) return failOn(outcome, d, name, failure);
  const std::string mismatch = cdFormatMismatch(d.streamInfo.channels, d.streamInfo.sample_rate,
                                                d.streamInfo.bits_per_sample);
  if (!mismatch.empty()) return fail(failure, notCdAudio(name, mismatch));

  // Without a count in STREAMINFO the frames are counted by decoding them
  // all, which checks the stream on the way.
  frames = d.streamInfo.total_samples;
  if (frames == 0) {
    outcome = readFrames(decoder.get(), d);
    if (outcome != Outcome::Sound) return failOn(outcome, d, name, failure);
    frames = d.frames;
  }
  return true;
}

void describeImage(std::uint64_t frames, std::uint64_t markerAt) {
  const std::uint64_t size = canonicalWaveSize(frames);
  audioImage.size = size;
  audioImage.dataChunkOffset = kCanonicalHeaderBytes - kChunkHeaderBytes;
  audioImage.declaredDataSize = static_cast<std::uint32_t>(size - kCanonicalHeaderBytes);
  flacState.active = true;
  flacState.markerAt = markerAt;
}

// Decodes the audio into the image, indexes the metadata blocks and the
// frames, and keeps the input open for the copy.
bool readForCopy(int fd, std::uint64_t markerAt, std::uint64_t frames, const std::string& name,
                 LoadFailure* failure) {
  if (!indexBlocks(fd, markerAt)) return fail(failure, cannotOpen(name, readFailureReason()));
  Decoding d;
  const Outcome outcome = decodeInto(frames, fd, markerAt, d);
  if (outcome != Outcome::Sound) return failOn(outcome, d, name, failure);
  // libFLAC reports every frame by its first sample; the header's own
  // blocking-strategy bit is read from the file.
  std::uint8_t sync[2] = {};
  if (!flacState.frames.empty() && !readFully(fd, sync, sizeof sync, flacState.framesAt))
    return fail(failure, cannotOpen(name, readFailureReason()));
  flacState.variableBlocksize = (sync[1] & 0x01) != 0;
  flacState.inputFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (flacState.inputFd < 0) return fail(failure, cannotOpen(name, std::strerror(errno)));
  return true;
}

}  // namespace

bool loadFlacImage(int fd, std::uint64_t markerAt, const std::string& name, LoadFailure* failure) {
  std::uint64_t frames = 0;
  if (!countFrames(fd, markerAt, name, frames, failure)) return false;
  const TrackId track = trackForSize(canonicalWaveSize(frames));
  if (track == TrackNone) return fail(failure, {kNotFromAlbum, {}});
  describeImage(frames, markerAt);
  loadedTrack = track;
  // As for a WAVE rip, the clean tracks' samples are never looked at.
  if (!trackFacts(track).scanned) return true;
  return readForCopy(fd, markerAt, frames, name, failure);
}

bool readFlacSamples(int fd, std::uint64_t markerAt, const FlacFrameSink& sink,
                     std::uint64_t& frames) {
  Decoding d;
  d.fd = fd;
  d.offset = markerAt;
  d.sink = &sink;
  Decoder decoder = startDecoder(d);
  if (decoder == nullptr || readMetadata(decoder.get(), d) != Outcome::Sound ||
      !cdFormatMismatch(d.streamInfo.channels, d.streamInfo.sample_rate,
                        d.streamInfo.bits_per_sample)
           .empty())
    return false;
  frames = d.streamInfo.total_samples;
  return readFrames(decoder.get(), d) == Outcome::Sound;
}

bool loadFlacStream(int fd, std::uint64_t markerAt, const std::string& name, LoadFailure* failure) {
  std::uint64_t frames = 0;
  if (!countFrames(fd, markerAt, name, frames, failure)) return false;
  // A stream longer than any track is no rip of the album, and its image
  // would be memory for nothing.
  if (canonicalWaveSize(frames) > largestRipSize()) return fail(failure, {kNotFromAlbum, {}});
  describeImage(frames, markerAt);
  return readForCopy(fd, markerAt, frames, name, failure);
}
