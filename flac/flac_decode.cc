// The decode. Every decoder reads a piece: the stream head ("fLaC" and the
// input's STREAMINFO, its signature cleared), then a stretch of the input's
// bytes from a frame header on; so a piece can start anywhere a frame does.
// The frames carry their numbers, from which libFLAC gives each its first
// sample, and each piece is given the samples it must fill before it starts,
// from the header it starts at: it writes nothing outside them, so pieces
// never touch each other's samples, and the signature is taken over samples
// that were decoded, in order.
#include "flac/flac_decode.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <nettle/md5.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "flac/worker_pool.h"
#include "image/audio_image.h"
#include "image/cd_format.h"
#include "image/load.h"

namespace {

// Why a stream is damaged, as the load tells its owner.
constexpr const char* kNotCdFrame = "a frame is not 16-bit stereo at 44100 Hz";
constexpr const char* kOutOfOrder = "its frames repeat, overlap or run backwards";
constexpr const char* kFramesMissing = "frames are missing from it";
constexpr const char* kTooManySamples = "it holds more samples than its STREAMINFO says";
constexpr const char* kEndsInsideFrame = "it ends inside a frame";
constexpr const char* kEndsEarly = "it ends before its last sample";
constexpr const char* kSignatureWrong = "MD5 signature does not match";
constexpr const char* kUnparsable = "the stream cannot be parsed";
constexpr const char* kLostSync = "lost sync";
constexpr const char* kPastMost = "it holds more samples than a compact disc";
// Why a span that decoded when it was indexed does not now.
constexpr const char* kChangedSinceIndexed = kInputChanged;
// Not a fault of the stream: a piece that did not end where the next one
// starts was split at something that only looked like a frame header.
constexpr const char* kBadSplit = "a piece does not end where the next begins";

constexpr std::uint64_t kOpenEnd = ~std::uint64_t{0};

struct DeleteDecoder {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
using Decoder = std::unique_ptr<FLAC__StreamDecoder, DeleteDecoder>;

// One decoder's input and output.
struct Piece {
  // The input: `head` (headLength bytes), then bytes [begin, end) of the
  // file `fd`, read through `io`, or of `memory` when it is set.
  const std::uint8_t* head = nullptr;
  std::size_t headLength = 0;
  int fd = -1;
  const FileIo* io = nullptr;
  const std::uint8_t* memory = nullptr;
  std::uint64_t begin = 0, end = 0;
  std::uint64_t at = 0;  // read position in the piece's own stream

  // The samples it must give: [first, last) of the image, last being
  // kOpenEnd when the frames run to the end, at `samples`, which stands for
  // image sample `origin` (0 for the image itself, `first` for scratch of
  // the piece's own); `base` is libFLAC's number of image sample 0. Without
  // samples, each frame goes to `sink` through `scratch`, and into `md5`
  // (with a snapshot into `snapshots` now and then, when set) when set.
  std::uint8_t* samples = nullptr;
  std::uint64_t origin = 0;
  std::uint64_t base = 0;
  std::uint64_t first = 0, last = kOpenEnd;
  // No frame may end past this sample.
  std::uint64_t most = kOpenEnd;
  const FlacFrameSink* sink = nullptr;
  // The frames as indexed, where the piece decodes them again: each must
  // match its entry (matchesIndex).
  const FlacFrame* expected = nullptr;
  std::size_t expectedCount = 0;
  md5_ctx* md5 = nullptr;
  std::vector<SignatureSnapshot>* snapshots = nullptr;
  std::vector<std::uint8_t> scratch;
  bool indexed = false;
  // Whether the first frame's number is image sample `first`, whatever it
  // is: for a lone frame, whose number the copy chose.
  bool baseFromFirstFrame = false;

  // How far it has come.
  std::uint64_t next = 0;     // the next sample due
  std::uint64_t frameAt = 0;  // where the next frame starts, in the input
  std::size_t framesDone = 0;
  std::vector<FlacFrame> frames;
  bool complete = false;  // every sample due was given
  const char* damage = nullptr;
  bool readFailed = false;
  int readErrno = 0;
  bool outOfMemory = false;
};

void markDamaged(Piece& p, const char* why) {
  if (p.damage == nullptr) p.damage = why;
}

FLAC__StreamDecoderReadStatus readPiece(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        std::size_t* bytes, void* context) {
  Piece& p = *static_cast<Piece*>(context);
  const std::uint64_t length = p.headLength + (p.end - p.begin);
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, length - p.at));
  std::size_t done = 0;
  if (p.at < p.headLength) {
    done = std::min(count, static_cast<std::size_t>(p.headLength - p.at));
    std::memcpy(buffer, p.head + p.at, done);
  }
  if (done < count) {
    const std::uint64_t from = p.begin + p.at + done - p.headLength;
    if (p.memory != nullptr) {
      std::memcpy(buffer + done, p.memory + from, count - done);
    } else if (!readFully(*p.io, p.fd, buffer + done, count - done, from)) {
      p.readFailed = true;
      p.readErrno = errno;
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
  }
  p.at += count;
  *bytes = count;
  return count == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus tellPiece(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                        void* context) {
  *offset = static_cast<Piece*>(context)->at;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

// The interleaving of libFLAC's two channel buffers into image bytes.
void putSamples(const FLAC__int32* const channels[], std::uint32_t count, std::uint8_t* out) {
  for (std::uint32_t i = 0; i < count; ++i, out += kBlockAlign) {
    writeLe16(out, static_cast<std::uint16_t>(channels[0][i]));
    writeLe16(out + 2, static_cast<std::uint16_t>(channels[1][i]));
  }
}

// Whether the frame just decoded may go where it claims: CD audio, starting
// at the sample due, within the piece's samples, and ending past where it
// began in the input. Sets the piece's damage when not.
bool frameFits(const FLAC__StreamDecoder* decoder, const FLAC__FrameHeader& header, Piece& p,
               std::uint64_t& end) {
  if (header.channels != kCdChannels || header.bits_per_sample != kCdBitsPerSample ||
      header.sample_rate != kCdSampleRate) {
    markDamaged(p, kNotCdFrame);
    return false;
  }
  const std::uint64_t number = header.number.sample_number;
  if (p.baseFromFirstFrame && p.next == p.first && number >= p.first) p.base = number - p.first;
  if (number < p.base || number - p.base != p.next) {
    markDamaged(p, number < p.base || number - p.base < p.next ? kOutOfOrder : kFramesMissing);
    return false;
  }
  if (header.blocksize > p.last - p.next) {
    markDamaged(p, kTooManySamples);
    return false;
  }
  if (header.blocksize > p.most - p.next) {
    markDamaged(p, kPastMost);
    return false;
  }
  FLAC__uint64 position = 0;
  if (!FLAC__stream_decoder_get_decode_position(decoder, &position) || position < p.headLength ||
      p.begin + (position - p.headLength) - p.frameAt > UINT32_MAX) {
    markDamaged(p, kUnparsable);
    return false;
  }
  end = p.begin + (position - p.headLength);
  // A frame that took no bytes is libFLAC's silence in place of frames it
  // found missing.
  if (end <= p.frameAt) {
    markDamaged(p, kFramesMissing);
    return false;
  }
  return true;
}

// The CRC-16 that the frame just decoded, ending at `end` in the input,
// ends with: libFLAC checks it but does not hand it on, and its bytes have
// passed out of the piece's hands by now, so those two are read again.
// False, with the piece's read failure set, when they cannot be.
bool endingCrcOf(Piece& p, std::uint64_t end, std::uint16_t& crc) {
  std::uint8_t bytes[2] = {};
  if (p.memory != nullptr) {
    std::memcpy(bytes, p.memory + (end - sizeof bytes), sizeof bytes);
  } else if (!readFully(*p.io, p.fd, bytes, sizeof bytes, end - sizeof bytes)) {
    p.readFailed = true;
    p.readErrno = errno;
    return false;
  }
  crc = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
  return true;
}

// Whether the frame just decoded, ending at `end` in the input with `crc`,
// is the one the index has in its place, where the piece has an index to
// hold it to: a frame written over since the load can be well formed and
// give the samples due, and only its bytes tell. Sets the piece's damage
// when not.
bool matchesIndex(Piece& p, std::uint64_t end, std::uint16_t crc) {
  if (p.framesDone < p.expectedCount) {
    const FlacFrame& indexed = p.expected[p.framesDone];
    if (indexed.offset == p.frameAt && indexed.offset + indexed.length == end && indexed.crc == crc)
      return true;
  }
  markDamaged(p, kChangedSinceIndexed);
  return false;
}

// Signs the audio's bytes [from, to) (counted from its first sample), which
// stand at `bytes`, keeping a snapshot of the signature each
// kSignatureSnapshotBytes.
void signAndSnapshot(md5_ctx* context, const std::uint8_t* bytes, std::uint64_t from,
                     std::uint64_t to, std::vector<SignatureSnapshot>& snapshots) {
  const std::uint64_t start = from;
  while (from < to) {
    const std::uint64_t last = snapshots.empty() ? 0 : snapshots.back().bytes;
    if (from >= last + kSignatureSnapshotBytes) snapshots.push_back({from, *context});
    const std::uint64_t step = std::min(to, from + kSignatureSnapshotBytes) - from;
    md5_update(context, static_cast<std::size_t>(step), bytes + (from - start));
    from += step;
  }
}

FLAC__StreamDecoderWriteStatus storeFrame(const FLAC__StreamDecoder* decoder,
                                          const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* context) {
  Piece& p = *static_cast<Piece*>(context);
  // Nothing after a fault is kept, so there is no use decoding on.
  std::uint64_t end = 0;
  std::uint16_t crc = 0;
  if (p.damage != nullptr || !frameFits(decoder, frame->header, p, end) ||
      ((p.indexed || p.expected != nullptr) && !endingCrcOf(p, end, crc)) ||
      (p.expected != nullptr && !matchesIndex(p, end, crc)))
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  const std::uint32_t count = frame->header.blocksize;
  try {
    if (p.samples != nullptr) {
      putSamples(channels, count, p.samples + (p.next - p.origin) * kBlockAlign);
    } else if (p.sink != nullptr || p.md5 != nullptr) {
      p.scratch.resize(std::size_t{count} * kBlockAlign);
      putSamples(channels, count, p.scratch.data());
      if (p.md5 != nullptr && p.snapshots != nullptr) {
        signAndSnapshot(p.md5, p.scratch.data(), p.next * kBlockAlign,
                        (p.next + count) * kBlockAlign, *p.snapshots);
      } else if (p.md5 != nullptr) {
        md5_update(p.md5, p.scratch.size(), p.scratch.data());
      }
      if (p.sink != nullptr && !(*p.sink)(p.next, p.scratch.data(), count)) {
        markDamaged(p, "its reader stopped");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
      }
    }
    if (p.indexed)
      p.frames.push_back(
          {p.frameAt, static_cast<std::uint32_t>(end - p.frameAt), count, p.next, crc});
  } catch (const std::bad_alloc&) {
    // libFLAC is C: nothing may be thrown through it.
    p.outOfMemory = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  p.frameAt = end;
  p.next += count;
  ++p.framesDone;
  // A piece stops at its last sample: what follows is the next piece's, or
  // bytes after the last frame.
  if (p.next == p.last) {
    p.complete = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

const char* reasonOf(FLAC__StreamDecoderErrorStatus status) {
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
      return kLostSync;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
      return "a frame header is corrupt";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      return "a frame's CRC does not match";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
      return "a metadata block is corrupt";
    default:
      return kUnparsable;
  }
}

void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* context) {
  markDamaged(*static_cast<Piece*>(context), reasonOf(status));
}

// Decodes the piece `p` from its first frame until its samples are given or
// its input ends, and says what is wrong when it did not come out whole.
void decodePiece(FLAC__StreamDecoder* decoder, Piece& p) {
  p.at = 0;
  p.next = p.first;
  p.frameAt = p.begin;
  if (FLAC__stream_decoder_init_stream(decoder, readPiece, nullptr, tellPiece, nullptr, nullptr,
                                       storeFrame, nullptr, noteError,
                                       &p) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    p.outOfMemory = true;
    return;
  }
  FLAC__stream_decoder_process_until_end_of_stream(decoder);
  const bool atEnd = FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
  FLAC__stream_decoder_finish(decoder);
  if (p.readFailed || p.outOfMemory || p.complete) return;
  if (p.last == kOpenEnd && atEnd && p.damage == nullptr) {
    p.complete = true;  // the frames ran to the end, as they had to
    return;
  }
  // The input ended short of the samples due. Whatever libFLAC made of a
  // frame cut off by the end, that the file ends early is what its owner
  // needs to hear; a fault before the last frame keeps its own reason.
  if (atEnd && (p.damage == nullptr || p.damage == kLostSync)) {
    p.damage = p.frameAt < p.end ? kEndsInsideFrame : kEndsEarly;
    return;
  }
  markDamaged(p, kUnparsable);
}

Decoder newDecoder() {
  return Decoder(FLAC__stream_decoder_new());
}

// Hands the pieces' samples to a consumer in order, each as soon as it and
// every piece before it is decoded, beside the pool's work, and stops at
// the first piece that is not whole. Pieces decoded into the image are read
// there. Pieces decoded into scratch (`ahead` above 0) take one of `ahead`
// buffers in turn, and each waits to start until the piece that had its
// buffer before it was handed on: however long the stream, at most `ahead`
// pieces' samples are held.
class InOrder {
 public:
  using Consume = std::function<void(const Piece& piece, const std::uint8_t* bytes)>;
  InOrder(std::vector<Piece>& pieces, std::size_t ahead, const Consume& consume)
      : pieces_(pieces),
        ahead_(ahead),
        consume_(consume),
        done_(pieces.size(), 0),
        buffers_(ahead),
        rooms_(ahead) {}
  // Before piece k is decoded: a piece decoded into scratch gets its
  // buffer once it is free. False when the handing on stopped, and the
  // piece need not be decoded.
  bool startPiece(std::size_t k) {
    if (ahead_ == 0) return true;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      rooms_[k % ahead_].wait(lock, [&] { return stopped_ || k < handed_ + ahead_; });
      if (stopped_) return false;
    }
    Piece& p = pieces_[k];
    std::vector<std::uint8_t>& buffer = buffers_[k % ahead_];
    buffer.resize(static_cast<std::size_t>((p.last - p.first) * kBlockAlign));
    p.samples = buffer.data();
    p.origin = p.first;
    return true;
  }
  void pieceDone(std::size_t k) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_[k] = 1;
    }
    decoded_.notify_one();
  }
  // Waits for piece k and hands it on; false, having stopped, when it is
  // not whole or the consumer ran out of memory.
  bool handOn(std::size_t k) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      decoded_.wait(lock, [&] { return done_[k] != 0; });
    }
    const Piece& p = pieces_[k];
    bool handed = p.complete && p.damage == nullptr;
    try {
      if (handed && consume_) consume_(p, p.samples + (p.first - p.origin) * kBlockAlign);
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      handed = false;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (handed) handed_ = k + 1;
      stopped_ = stopped_ || !handed;
    }
    // Its buffer is the next piece's to wait for, or, stopped, every
    // waiting piece is let go.
    if (handed && ahead_ != 0) rooms_[k % ahead_].notify_all();
    for (std::size_t r = 0; !handed && r < ahead_; ++r) rooms_[r].notify_all();
    return handed;
  }
  // Every piece, in order, until one is not whole.
  void handOnAll() {
    for (std::size_t k = 0; k < pieces_.size() && handOn(k); ++k) {}
  }
  // After the handing on: whether the consumer ran out of memory.
  bool outOfMemory() const { return outOfMemory_; }

 private:
  std::vector<Piece>& pieces_;
  const std::size_t ahead_;
  const Consume& consume_;
  std::mutex mutex_;
  // The handing on waits for the piece due; a piece for its buffer.
  std::condition_variable decoded_;
  std::vector<char> done_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::vector<std::condition_variable> rooms_;
  std::size_t handed_ = 0;
  bool stopped_ = false;
  bool outOfMemory_ = false;
};

// A few pieces for each worker, so that one slow piece does not keep the
// others waiting.
constexpr unsigned kPiecesPerWorker = 4;
// How far past a split point a frame header is looked for.
constexpr std::size_t kSearchBytes = 64 * 1024;

// libFLAC's number of a frame's first sample, from the number its header
// carries; false where the stream gives no way to tell it.
bool firstSampleOf(const FlacFrames& stream, std::uint64_t number, std::uint64_t& sample) {
  if (stream.variableBlocksize) {
    sample = number;
    return true;
  }
  if (stream.nominalBlockSize == 0) {
    sample = 0;
    return number == 0;
  }
  sample = number * stream.nominalBlockSize;
  return true;
}

// The first frame header at or after `from` (and before `limit`) that
// parses, CRC-8 included, with the stream's blocking strategy; false if none.
bool headerAfter(const FlacFrames& stream, std::uint64_t from, std::uint64_t limit,
                 std::uint64_t& at, std::uint64_t& number) {
  std::uint8_t window[kSearchBytes];
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(sizeof window, limit - from));
  if (length < 16 || !readFully(stream.io.file, stream.fd, window, length, from)) return false;
  for (std::size_t i = 0; i + 16 <= length; ++i) {
    if (window[i] != 0xff || (window[i + 1] & 0xfe) != 0xf8) continue;
    FlacFrameHeader header;
    if (parseFrameHeader(window + i, length - i, header) &&
        header.variableBlocksize == stream.variableBlocksize) {
      at = from + i;
      number = header.number;
      return true;
    }
  }
  return false;
}

// The most samples a piece decoded into scratch is given (256 KiB of
// them), where the stream has a frame header to split it at: silence packs
// a hundred times tighter than music, so bytes alone do not bound it.
constexpr std::uint64_t kScratchPieceSamples = std::uint64_t{1} << 16;

// The start of a frame that splits `p` (its end and last set) near its
// middle, or failing that just after its first frame, into two pieces that
// are each due samples: the second half's begin and first; false if none.
bool splitPoint(const FlacFrames& stream, std::uint64_t base, const Piece& p, Piece& second) {
  for (const std::uint64_t from : {p.begin + (p.end - p.begin) / 2, p.begin + 1}) {
    std::uint64_t at = 0, number = 0, sample = 0;
    if (from >= p.end || !headerAfter(stream, from, p.end, at, number) || at <= p.begin ||
        !firstSampleOf(stream, number, sample) || sample < base || sample - base <= p.first ||
        sample - base >= p.last)
      continue;
    second.begin = at;
    second.first = sample - base;
    return true;
  }
  return false;
}

// Splits each piece due more than kScratchPieceSamples in two, again and
// again, while a frame header is found to split it at.
void splitBySamples(const FlacFrames& stream, std::uint64_t base, std::vector<Piece>& pieces) {
  std::vector<Piece> split, todo(pieces.rbegin(), pieces.rend());
  while (!todo.empty()) {
    Piece p = todo.back();
    todo.pop_back();
    Piece second = p;
    if (p.last - p.first <= kScratchPieceSamples || !splitPoint(stream, base, p, second)) {
      split.push_back(p);
      continue;
    }
    p.end = second.begin;
    p.last = second.first;
    todo.push_back(second);
    todo.push_back(p);
  }
  pieces = std::move(split);
}

// Where the pieces start and the samples each must give: the first frame,
// then a frame header found near each even share of the rest whose number
// puts it past the piece before it and inside the image. A header that is
// not one (bytes inside a frame can look like one) shows when the piece
// before it does not end there. Pieces decoded into the image are a few
// for each worker; pieces decoded into scratch (`scratch`), held a few at
// a time, are as small as the stream's leastPieceBytes and kScratchPieceSamples let
// them be.
void planPieces(const FlacFrames& stream, std::uint64_t base, std::uint64_t frames,
                unsigned workers, bool scratch, std::vector<Piece>& pieces) {
  Piece first;
  first.begin = stream.begin;
  first.first = 0;
  pieces.push_back(first);
  const std::uint64_t span = stream.end - stream.begin;
  const std::uint64_t most = span / std::max<std::uint64_t>(stream.io.work.leastPieceBytes, 1);
  const std::uint64_t count = std::max<std::uint64_t>(
      1, scratch ? most : std::min<std::uint64_t>(std::uint64_t{workers} * kPiecesPerWorker, most));
  for (std::uint64_t k = 1; k < count; ++k) {
    const std::uint64_t from = std::max(stream.begin + span * k / count, pieces.back().begin + 1);
    std::uint64_t at = 0, number = 0, sample = 0;
    if (from >= stream.end || !headerAfter(stream, from, stream.end, at, number) ||
        at <= pieces.back().begin || !firstSampleOf(stream, number, sample) || sample < base)
      continue;
    const std::uint64_t start = sample - base;
    if (start <= pieces.back().first || start >= frames) continue;
    Piece next;
    next.begin = at;
    next.first = start;
    pieces.push_back(next);
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    pieces[k].end = k + 1 < pieces.size() ? pieces[k + 1].begin : stream.end;
    pieces[k].last = k + 1 < pieces.size() ? pieces[k + 1].first : frames;
  }
  if (scratch) splitBySamples(stream, base, pieces);
}

bool signatureIsSet(const std::uint8_t* md5) {
  static const std::uint8_t kNone[16] = {};
  return std::memcmp(md5, kNone, sizeof kNone) != 0;
}

// Whether the piece gave all its samples; `out` says why not.
bool pieceIsWhole(const Piece& p, FlacDecoded& out) {
  if (p.readFailed) {
    out.unreadable = readFailureReason(p.readErrno);
  } else if (p.outOfMemory) {
    out.unreadable = kOutOfMemory;
  } else if (!p.complete || p.damage != nullptr) {
    out.damage = p.damage != nullptr ? p.damage : kUnparsable;
    out.pastMost = p.damage == kPastMost;
  } else {
    return true;
  }
  return false;
}

// Decodes the pieces on `pool`, each with a decoder of its worker's, and
// marks each done for `signer`, which hands them on beside the work; false
// when the pool could not run them all, with the reason in `failure`.
bool decodeOnPool(std::vector<Piece>& pieces, WorkerPool& pool, InOrder& signer,
                  std::string& failure) {
  // Before the signer is joined, every piece is done: pieces the pool
  // skipped after a task failed were never started, and are not whole.
  struct AllDone {
    InOrder& signer;
    std::size_t count;
    ~AllDone() {
      for (std::size_t k = 0; k < count; ++k) signer.pieceDone(k);
    }
  };
  const AllDone allDone{signer, pieces.size()};
  std::vector<Decoder> decoders(pool.size());
  return pool.run(
      pieces.size(),
      [&](std::size_t k, unsigned worker) {
        // The signer waits for every piece, so each is marked done even
        // when its decode throws.
        struct Done {
          InOrder& signer;
          std::size_t k;
          ~Done() { signer.pieceDone(k); }
        } done{signer, k};
        if (!signer.startPiece(k)) return;
        Decoder& decoder = decoders[worker];
        if (decoder == nullptr) decoder = newDecoder();
        if (decoder == nullptr) throw std::bad_alloc();
        decodePiece(decoder.get(), pieces[k]);
      },
      &failure);
}

// The same on this thread alone, each piece handed on as soon as it is
// decoded: where no thread could be started to hand on scratch beside the
// pool.
bool decodeInTurn(std::vector<Piece>& pieces, InOrder& signer, std::string& failure) {
  Decoder decoder = newDecoder();
  if (decoder == nullptr) {
    failure = kOutOfMemory;
    return false;
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (signer.startPiece(k)) decodePiece(decoder.get(), pieces[k]);
    signer.pieceDone(k);
    if (!signer.handOn(k)) break;
  }
  return true;
}

// The pieces decoded on the pool, each handed to `consume` in order beside
// the work (InOrder; into scratch when `ahead` is above 0). False, with
// `out` telling why, when any of it failed or a piece did not end where the
// next begins.
bool decodeInOrder(std::vector<Piece>& pieces, std::size_t ahead, const InOrder::Consume& consume,
                   const FlacWork& work, FlacDecoded& out) {
  // More workers than buffers would only wait.
  const std::size_t workers = std::min<std::size_t>(pieces.size(), flacWorkerCount(work));
  WorkerPool pool(static_cast<unsigned>(ahead == 0 ? workers : std::min(workers, ahead)),
                  work.taskSeam);
  InOrder signer(pieces, ahead, consume);
  std::jthread signing;
  if (consume) {
    try {
      signing = std::jthread([&signer] { signer.handOnAll(); });
    } catch (const std::system_error&) {}
  }
  std::string failure;
  bool ran = false;
  if (signing.joinable() || ahead == 0) {
    ran = decodeOnPool(pieces, pool, signer, failure);
    if (signing.joinable()) {
      signing.join();
    } else if (consume) {
      // The image is handed on once every piece is in it.
      signer.handOnAll();
    }
  } else {
    ran = decodeInTurn(pieces, signer, failure);
  }
  if (!ran) {
    out.unreadable = failure;
    return false;
  }
  if (signer.outOfMemory()) {
    out.unreadable = kOutOfMemory;
    return false;
  }
  for (const Piece& p : pieces) {
    if (!pieceIsWhole(p, out)) return false;
  }
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
    if (pieces[k].frameAt != pieces[k].end) {
      out.damage = kBadSplit;
      return false;
    }
  }
  return true;
}

// Pieces decoded into scratch are held this many to each worker at the
// load; spans, which the copy signs beside its own pool's work, this many
// in all (each is decoded faster than it is signed).
constexpr std::size_t kPiecesHeldPerWorker = 2;
constexpr std::size_t kSpansHeld = 4;

// The pieces decoded on the pool with the image's signature taken beside,
// into the image or, with `scratch`, into scratch dropped once signed;
// false, with `out` telling why, when any of it failed.
bool decodeAndSign(std::vector<Piece>& pieces, const std::uint8_t* md5, bool scratch,
                   const FlacWork& work, FlacDecoded& out) {
  md5_ctx context;
  md5_init(&context);
  std::vector<SignatureSnapshot> snapshots;
  const InOrder::Consume sign = [&](const Piece& p, const std::uint8_t* bytes) {
    signAndSnapshot(&context, bytes, p.first * kBlockAlign, p.last * kBlockAlign, snapshots);
  };
  const std::size_t ahead = scratch ? kPiecesHeldPerWorker * flacWorkerCount(work) : 0;
  if (!decodeInOrder(pieces, ahead, sign, work, out)) return false;
  std::uint8_t digest[16];
  md5_digest(&context, sizeof digest, digest);
  if (signatureIsSet(md5) && std::memcmp(digest, md5, sizeof digest) != 0) {
    out.damage = kSignatureWrong;
    return false;
  }
  if (signatureIsSet(md5)) out.signatureSnapshots = std::move(snapshots);
  return true;
}

// The whole stream as one piece, on this thread.
bool decodeWhole(Piece& p, const std::uint8_t* md5, FlacDecoded& out) {
  md5_ctx context;
  md5_init(&context);
  const bool sign = signatureIsSet(md5);
  std::vector<SignatureSnapshot> snapshots;
  if (p.samples == nullptr && sign) {
    p.md5 = &context;
    p.snapshots = &snapshots;
  }
  Decoder decoder = newDecoder();
  if (decoder == nullptr) {
    out.unreadable = kOutOfMemory;
    return false;
  }
  decodePiece(decoder.get(), p);
  if (!pieceIsWhole(p, out)) return false;
  if (!sign) return true;
  if (p.samples != nullptr)
    signAndSnapshot(&context, p.samples, 0, p.next * kBlockAlign, snapshots);
  std::uint8_t digest[16];
  md5_digest(&context, sizeof digest, digest);
  if (std::memcmp(digest, md5, sizeof digest) != 0) {
    out.damage = kSignatureWrong;
    return false;
  }
  out.signatureSnapshots = std::move(snapshots);
  return true;
}

// The piece every decode starts from: the stream head and the input, and
// where its samples go.
Piece pieceFor(const FlacFrames& stream, const std::uint8_t* head, const FlacTarget& target,
               std::uint64_t base) {
  Piece p;
  p.head = head;
  p.headLength = kStreamHeadBytes;
  p.fd = stream.fd;
  p.io = &stream.io.file;
  p.begin = stream.begin;
  p.end = stream.end;
  p.samples = target.samples;
  p.base = base;
  p.last = target.frames != 0 ? target.frames : kOpenEnd;
  p.most = target.most;
  p.sink = target.sink;
  p.indexed = target.indexed;
  return p;
}

// Bytes after the last sample due are kept as they are, unless they start
// with a frame: then the stream holds more than STREAMINFO says.
bool noFrameAfter(const FlacFrames& stream, FlacDecoded& out) {
  std::uint8_t bytes[16];
  const auto length =
      static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, stream.end - out.trailerAt));
  FlacFrameHeader header;
  if (length == 0) return true;
  if (!readFully(stream.io.file, stream.fd, bytes, length, out.trailerAt)) {
    out.unreadable = readFailureReason(errno);
    return false;
  }
  if (parseFrameHeader(bytes, length, header) &&
      header.variableBlocksize == stream.variableBlocksize) {
    out.damage = kTooManySamples;
    return false;
  }
  return true;
}

void collect(std::vector<Piece>& pieces, FlacDecoded& out) {
  out.frames.clear();
  for (Piece& p : pieces) {
    out.frames.insert(out.frames.end(), p.frames.begin(), p.frames.end());
    std::vector<FlacFrame>().swap(p.frames);
  }
  out.samples = pieces.back().next;
  out.trailerAt = pieces.back().frameAt;
}

}  // namespace

namespace {

bool decodeFrames(const FlacFrames& stream, const FlacTarget& target, FlacDecoded& out) {
  std::uint8_t head[kStreamHeadBytes];
  putStreamHead(stream.streamInfo, head);
  const std::uint8_t* md5 = stream.streamInfo + kStreamInfoMd5At;
  std::uint64_t base = 0;
  if (!firstSampleOf(stream, stream.firstNumber, base)) {
    out.damage = kUnparsable;
    return false;
  }
  if (stream.begin == stream.end) {
    // No frames at all: sound only when none were due.
    out.trailerAt = stream.end;
    if (target.frames == 0) return true;
    out.damage = kEndsEarly;
    return false;
  }
  // Only a stream of known length can be shared among pieces, each of
  // which must know its samples before it starts, and only into the image
  // or into scratch: a sink takes the frames one by one, in order.
  const bool scratch = target.samples == nullptr && target.sink == nullptr;
  const unsigned workers = flacWorkerCount(stream.io.work);
  if ((target.samples != nullptr || scratch) && target.frames != 0 && workers > 1) {
    std::vector<Piece> pieces;
    planPieces(stream, base, target.frames, workers, scratch, pieces);
    if (pieces.size() > 1) {
      // Each piece is the whole stream's piece but for its stretch of the
      // input and the samples it must give.
      for (Piece& p : pieces) {
        Piece piece = pieceFor(stream, head, target, base);
        piece.begin = p.begin;
        piece.end = p.end;
        piece.first = p.first;
        piece.last = p.last;
        p = std::move(piece);
      }
      FlacDecoded pooled;
      if (decodeAndSign(pieces, md5, scratch, stream.io.work, pooled)) {
        collect(pieces, out);
        out.signatureSnapshots = std::move(pooled.signatureSnapshots);
        return noFrameAfter(stream, out);
      }
      // A failed read or memory gone fails the same in one piece; anything
      // else is decoded again in one piece, which either finds the split
      // was at no frame or says what is really wrong.
      if (!pooled.unreadable.empty()) {
        out = std::move(pooled);
        return false;
      }
    }
  }
  std::vector<Piece> whole{pieceFor(stream, head, target, base)};
  if (!decodeWhole(whole.front(), md5, out)) return false;
  collect(whole, out);
  return noFrameAfter(stream, out);
}

}  // namespace

bool decodeFlacFrames(const FlacFrames& stream, const FlacTarget& target, FlacDecoded& out) {
  out = FlacDecoded{};
  try {
    return decodeFrames(stream, target, out);
  } catch (const std::bad_alloc&) {
    out = FlacDecoded{};
    out.unreadable = kOutOfMemory;
    return false;
  }
}

namespace {

// Spans are at most this much input and kScratchPieceSamples samples, so
// that a few to each worker share a track out and a few held as scratch
// stay small.
constexpr std::uint64_t kSpanBytes = 256 * 1024;

}  // namespace

void appendFlacSpans(const std::vector<FlacFrame>& frames, std::size_t from, std::size_t to,
                     std::vector<FlacSpan>& spans) {
  for (std::size_t i = from; i < to;) {
    const FlacFrame& head = frames[i];
    std::size_t j = i + 1;
    while (j < to && frames[j].offset + frames[j].length - head.offset <= kSpanBytes &&
           frames[j].firstSample + frames[j].blockSize - head.firstSample <= kScratchPieceSamples)
      ++j;
    const FlacFrame& tail = frames[j - 1];
    spans.push_back({head.offset, tail.offset + tail.length, head.firstSample,
                     tail.firstSample + tail.blockSize, &head, j - i});
    i = j;
  }
}

bool decodeFlacSpans(const FlacFrames& stream, const std::vector<FlacSpan>& spans,
                     std::uint8_t* samples, const FlacSpanSink& sink, std::string* err) {
  if (spans.empty()) return true;
  std::uint8_t head[kStreamHeadBytes];
  putStreamHead(stream.streamInfo, head);
  std::uint64_t base = 0;
  if (!firstSampleOf(stream, stream.firstNumber, base)) {
    *err = kChangedSinceIndexed;
    return false;
  }
  try {
    std::vector<Piece> pieces(spans.size());
    for (std::size_t k = 0; k < spans.size(); ++k) {
      Piece& p = pieces[k];
      p.head = head;
      p.headLength = kStreamHeadBytes;
      p.fd = stream.fd;
      p.io = &stream.io.file;
      p.begin = spans[k].begin;
      p.end = spans[k].end;
      p.first = spans[k].first;
      p.last = spans[k].last;
      p.samples = samples;
      p.base = base;
      p.expected = spans[k].frames;
      p.expectedCount = spans[k].frameCount;
    }
    InOrder::Consume consume;
    if (samples == nullptr)
      consume = [&](const Piece& p, const std::uint8_t* bytes) {
        sink(spans[static_cast<std::size_t>(&p - pieces.data())], bytes);
      };
    const std::size_t ahead = samples == nullptr ? kSpansHeld : 0;
    FlacDecoded out;
    if (decodeInOrder(pieces, ahead, consume, stream.io.work, out) &&
        pieces.back().frameAt == pieces.back().end)
      return true;
    *err = out.unreadable.empty() ? kChangedSinceIndexed : out.unreadable;
  } catch (const std::bad_alloc&) {
    *err = kOutOfMemory;
  }
  return false;
}

void DeleteFlacMetadata::operator()(FLAC__StreamMetadata* block) const {
  FLAC__metadata_object_delete(block);
}

namespace {

struct MetadataRead {
  Piece piece;
  FlacMetadata* out = nullptr;
  bool outOfMemory = false;
};

FLAC__StreamDecoderWriteStatus refuseFrame(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                           const FLAC__int32* const[], void*) {
  return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

// The values of the CUESHEET comments (the name in any case) of `tags`.
void keepCueSheetTags(const FLAC__StreamMetadata_VorbisComment& tags, MetadataRead& read) {
  constexpr std::string_view kName = "CUESHEET=";
  for (FLAC__uint32 i = 0; i < tags.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry& entry = tags.comments[i];
    const std::string_view text(reinterpret_cast<const char*>(entry.entry), entry.length);
    // The program keeps the C locale, in which this is ASCII's.
    const auto sameName = [](char name, char c) {
      return name == std::toupper(static_cast<unsigned char>(c));
    };
    if (text.size() < kName.size() ||
        !std::equal(kName.begin(), kName.end(), text.begin(), sameName))
      continue;
    try {
      read.out->cueSheetTags.emplace_back(text.substr(kName.size()));
    } catch (const std::bad_alloc&) {
      read.outOfMemory = true;
    }
  }
}

// Keeps STREAMINFO, a copy of the first CUESHEET block and the CUESHEET
// tags.
void keepBlocks(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* context) {
  MetadataRead& read = *static_cast<MetadataRead*>(context);
  if (block->type == FLAC__METADATA_TYPE_STREAMINFO) read.out->streamInfo = block->data.stream_info;
  if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
    keepCueSheetTags(block->data.vorbis_comment, read);
  if (block->type != FLAC__METADATA_TYPE_CUESHEET || read.out->cueSheet != nullptr) return;
  read.out->cueSheet.reset(FLAC__metadata_object_clone(block));
  read.outOfMemory = read.out->cueSheet == nullptr;
}

void noteMetadataError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                       void* context) {
  markDamaged(static_cast<MetadataRead*>(context)->piece, reasonOf(status));
}

FLAC__StreamDecoderReadStatus readMetadataPiece(const FLAC__StreamDecoder* decoder,
                                                FLAC__byte buffer[], std::size_t* bytes,
                                                void* context) {
  return readPiece(decoder, buffer, bytes, &static_cast<MetadataRead*>(context)->piece);
}

}  // namespace

bool readFlacMetadata(const FileIo& io, int fd, std::uint64_t markerAt, std::uint64_t end,
                      FlacMetadata& out) {
  out = FlacMetadata{};
  MetadataRead read;
  read.out = &out;
  read.piece.fd = fd;
  read.piece.io = &io;
  read.piece.begin = markerAt;
  read.piece.end = end;
  Decoder decoder = newDecoder();
  if (decoder == nullptr) {
    out.unreadable = kOutOfMemory;
    return false;
  }
  FLAC__stream_decoder_set_metadata_respond_all(decoder.get());
  if (FLAC__stream_decoder_init_stream(decoder.get(), readMetadataPiece, nullptr, nullptr, nullptr,
                                       nullptr, refuseFrame, keepBlocks, noteMetadataError,
                                       &read) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    out.unreadable = kOutOfMemory;
    return false;
  }
  const bool processed = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) != 0;
  const bool atEnd =
      FLAC__stream_decoder_get_state(decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM;
  FLAC__stream_decoder_finish(decoder.get());
  const Piece& p = read.piece;
  if (p.readFailed) {
    out.unreadable = readFailureReason(p.readErrno);
    return false;
  }
  if (read.outOfMemory) {
    out.unreadable = kOutOfMemory;
    return false;
  }
  if (!processed || p.damage != nullptr) {
    out.damage = !processed && atEnd   ? "it ends inside its metadata"
                 : p.damage != nullptr ? p.damage
                                       : "a metadata block is corrupt";
    return false;
  }
  return true;
}

namespace {

// A STREAMINFO for CD audio of unknown length and any block size: all a
// decoder needs in front of a lone frame.
constexpr std::uint8_t kLoneFrameStreamInfo[kStreamInfoBytes] = {
    0x00, 16,   0xff, 0xff,        // block sizes 16 to 65535
    0,    0,    0,    0,    0, 0,  // frame sizes unknown
    0x0a, 0xc4, 0x42,              // 44100 Hz (20 bits), then 2 channels and
    0xf0, 0,    0,    0,    0,     // 16 bits (3 + 5 bits), no sample count
                                   // and no MD5 signature (16 zero bytes)
};
// The format those bytes spell: the rate in 20 bits from byte 10, then the
// channel count and the sample size, each less one, in 3 and 5 bits.
static_assert((kLoneFrameStreamInfo[10] << 12 | kLoneFrameStreamInfo[11] << 4 |
               kLoneFrameStreamInfo[12] >> 4) == kCdSampleRate);
static_assert((kLoneFrameStreamInfo[12] >> 1 & 7) + 1 == kCdChannels);
static_assert(((kLoneFrameStreamInfo[12] & 1) << 4 | kLoneFrameStreamInfo[13] >> 4) + 1 ==
              kCdBitsPerSample);

}  // namespace

LoneFrameDecoder::LoneFrameDecoder() : decoder_(FLAC__stream_decoder_new()) {}

LoneFrameDecoder::~LoneFrameDecoder() {
  if (decoder_ != nullptr) FLAC__stream_decoder_delete(decoder_);
}

bool LoneFrameDecoder::decodesTo(const std::uint8_t* frame, std::size_t length,
                                 const std::uint8_t* samples, std::uint32_t count) {
  if (decoder_ == nullptr) return false;
  std::uint8_t head[kStreamHeadBytes];
  putStreamHead(kLoneFrameStreamInfo, head);
  decoded_.resize(std::size_t{count} * kBlockAlign);
  Piece p;
  p.head = head;
  p.headLength = sizeof head;
  p.memory = frame;
  p.begin = 0;
  p.end = length;
  p.samples = decoded_.data();
  p.last = count;
  p.baseFromFirstFrame = true;
  decodePiece(decoder_, p);
  return p.complete && p.damage == nullptr && p.frameAt == length &&
         std::memcmp(decoded_.data(), samples, decoded_.size()) == 0;
}
