// Decoding FLAC with libFLAC, in one place: its channel buffers turned into
// image bytes (16-bit little-endian sample pairs), each frame held to the
// CD format and to the samples before it, indexed, and the audio held to
// the MD5 signature. A stream that splits cleanly at frame headers is
// decoded in pieces on the worker pool; anything else is decoded as one
// piece by the same code, which is also what says what is wrong with a
// damaged stream.
#pragma once

#include <FLAC/format.h>
#include <FLAC/stream_decoder.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flac/flac_format.h"
#include "flac/flac_io.h"
#include "flac/flac_state.h"

// What a decode without an image hands each frame: its first sample,
// counted from the stream's first frame, and its `count` sample pairs laid
// out as in the image; false stops the decode.
using FlacFrameSink = std::function<bool(std::uint64_t firstSample, const std::uint8_t* samples,
                                         std::uint32_t count)>;

// The frames of a stream in a file, and what its STREAMINFO and its first
// frame's header say of them.
struct FlacFrames {
  int fd = -1;
  // From the first frame to the end of the file: the frames, then any
  // bytes after the last of them.
  std::uint64_t begin = 0, end = 0;
  std::uint8_t streamInfo[kStreamInfoBytes] = {};
  bool variableBlocksize = false;
  std::uint64_t firstNumber = 0;
  // STREAMINFO's block size where its smallest and largest agree; else 0.
  std::uint32_t nominalBlockSize = 0;
  // What the file is read through and the decode shared out by.
  FlacIo io;
};

// Where the decoded samples go.
struct FlacTarget {
  // An image's first sample, with room for `frames` sample pairs; null to
  // hand each frame to `sink` (when there is one) instead. With neither,
  // the samples are decoded into scratch, signed and dropped: the check of
  // a disc image at its load, whose tracks are decoded again when scanned.
  std::uint8_t* samples = nullptr;
  // How many samples the frames must give: STREAMINFO's count, or 0 when it
  // gives none, and they then run to the end of the file.
  std::uint64_t frames = 0;
  const FlacFrameSink* sink = nullptr;
  // Whether to keep the index of the frames.
  bool indexed = false;
  // The most samples the frames may give: a frame that would go past it
  // stops the decode (FlacDecoded::pastMost), so that a stream of no stated
  // length is not decoded on and on.
  std::uint64_t most = ~std::uint64_t{0};
};

// What a decode came to.
struct FlacDecoded {
  std::vector<FlacFrame> frames;  // when the target asked for the index
  std::uint64_t samples = 0;      // how many the frames gave
  std::uint64_t trailerAt = 0;    // where the last frame ends
  // Taken as the samples were signed, when the target held them or had
  // them decoded into scratch.
  std::vector<SignatureSnapshot> signatureSnapshots;
  // The frames went past the target's `most` samples; `damage` says so.
  bool pastMost = false;
  // Why the stream is damaged; null when it is sound.
  const char* damage = nullptr;
  // Why it could not be decoded at all (a read that failed, memory that ran
  // out); empty otherwise.
  std::string unreadable;
};

// Decodes the frames into `target`, on the pool where the stream splits
// (in pieces of at least stream.io.work.leastPieceBytes).
// True when every frame decoded as CD audio, each starting at the sample
// after the one before, giving exactly the target's samples (bytes after the
// last frame are left for the caller, at trailerAt), and the audio matches
// the signature when STREAMINFO has one.
bool decodeFlacFrames(const FlacFrames& stream, const FlacTarget& target, FlacDecoded& out);

// A stretch of a stream's frames, found in its index: the input's bytes
// [begin, end), from a frame's first byte to a frame's last, which give
// image samples [first, last).
struct FlacSpan {
  std::uint64_t begin = 0, end = 0;
  std::uint64_t first = 0, last = 0;
  // Its frames as the load indexed them, `frameCount` of them: each frame
  // decoded again must stand where it stood and end in the same CRC-16.
  const FlacFrame* frames = nullptr;
  std::size_t frameCount = 0;
};

// Frames [from, to) of `frames` (an index, in order) appended to `spans` in
// stretches small enough to be shared among the pool and to be held a few
// at a time as scratch, however well the audio packs.
void appendFlacSpans(const std::vector<FlacFrame>& frames, std::size_t from, std::size_t to,
                     std::vector<FlacSpan>& spans);

// What receives each span's samples, in the order of the spans: `bytes`
// holds image samples [span.first, span.last), laid out as in the image.
using FlacSpanSink = std::function<void(const FlacSpan& span, const std::uint8_t* bytes)>;

// Decodes the spans of an indexed stream on the pool: into the image whose
// first sample is at `samples`, each span writing only its own samples; or,
// with `samples` null, each into scratch of its own handed to `sink` in
// order, only a few spans being held at once. False, with the reason in
// `err`, when a read failed or a span did not decode to exactly its
// samples, ending where it ends: the input changed since it was indexed.
bool decodeFlacSpans(const FlacFrames& stream, const std::vector<FlacSpan>& spans,
                     std::uint8_t* samples, const FlacSpanSink& sink, std::string* err);

// What the metadata blocks came to: STREAMINFO as libFLAC read it, the
// first CUESHEET block, where there is one (a disc image's own sheet), and
// the value of every CUESHEET Vorbis comment (a sheet's text, as some
// players tag a disc image).
struct DeleteFlacMetadata {
  void operator()(FLAC__StreamMetadata* block) const;
};
struct FlacMetadata {
  FLAC__StreamMetadata_StreamInfo streamInfo{};
  std::unique_ptr<FLAC__StreamMetadata, DeleteFlacMetadata> cueSheet;
  std::vector<std::string> cueSheetTags;
  const char* damage = nullptr;
  std::string unreadable;
};

// Has libFLAC read and check every metadata block of the stream whose "fLaC"
// is at `markerAt` in `fd`, up to `end`, read through `io`; true when they
// are sound.
bool readFlacMetadata(const FileIo& io, int fd, std::uint64_t markerAt, std::uint64_t end,
                      FlacMetadata& out);

// A decoder for single frames in memory, kept from frame to frame.
class LoneFrameDecoder {
 public:
  LoneFrameDecoder();
  ~LoneFrameDecoder();
  LoneFrameDecoder(const LoneFrameDecoder&) = delete;
  LoneFrameDecoder& operator=(const LoneFrameDecoder&) = delete;

  // Whether `frame` (`length` bytes) decodes without error to exactly the
  // `count` sample pairs at `samples`.
  bool decodesTo(const std::uint8_t* frame, std::size_t length, const std::uint8_t* samples,
                 std::uint32_t count);

 private:
  FLAC__StreamDecoder* decoder_;
  std::vector<std::uint8_t> decoded_;
};
