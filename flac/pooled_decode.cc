// The pooled decode. Each piece is a stream of its own for libFLAC: "fLaC",
// the input's STREAMINFO with its signature cleared, then the piece's bytes
// read from the file. The piece's frames carry their numbers, from which
// libFLAC gives each its first sample.
#include "flac/pooled_decode.h"

#include <FLAC/stream_decoder.h>
#include <nettle/md5.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "flac/flac_format.h"
#include "flac/flac_state.h"
#include "flac/frame_pool.h"
#include "image/audio_image.h"
#include "image/cd_format.h"
#include "image/load.h"

namespace {

constexpr std::size_t kStreamInfoBytes = 34;
constexpr std::size_t kHeadBytes = 4 + 4 + kStreamInfoBytes;
// Pieces are no smaller than this, and a few for each worker.
constexpr std::uint64_t kLeastPiece = 256 * 1024;
constexpr unsigned kPiecesPerWorker = 4;
// How far past a split point a frame header is looked for.
constexpr std::size_t kSearchBytes = 64 * 1024;

struct Piece {
  std::uint64_t begin = 0, end = 0;  // in the file
  std::uint8_t head[kHeadBytes] = {};
  std::uint64_t at = 0;  // read position in the piece's own stream
  std::uint8_t* samples = nullptr;
  std::uint64_t capacity = 0;
  std::vector<FlacFrame> frames;
  std::uint64_t nextFrameAt = 0;
  bool failed = false;
  int fd = -1;
};

FLAC__StreamDecoderReadStatus readPiece(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        std::size_t* bytes, void* context) {
  Piece& p = *static_cast<Piece*>(context);
  const std::uint64_t length = kHeadBytes + (p.end - p.begin);
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, length - p.at));
  std::size_t done = 0;
  if (p.at < kHeadBytes) {
    done = std::min(count, static_cast<std::size_t>(kHeadBytes - p.at));
    std::memcpy(buffer, p.head + p.at, done);
  }
  if (done < count &&
      !readFully(p.fd, buffer + done, count - done, p.begin + p.at + done - kHeadBytes)) {
    p.failed = true;
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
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

FLAC__StreamDecoderWriteStatus storePiece(const FLAC__StreamDecoder* decoder,
                                          const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* context) {
  Piece& p = *static_cast<Piece*>(context);
  const std::uint32_t count = frame->header.blocksize;
  const std::uint64_t first = frame->header.number.sample_number;
  FLAC__uint64 end = 0;
  if (frame->header.channels != kCdChannels || frame->header.bits_per_sample != kCdBitsPerSample ||
      frame->header.sample_rate != kCdSampleRate ||
      frame->header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER || first > p.capacity ||
      count > p.capacity - first || !FLAC__stream_decoder_get_decode_position(decoder, &end) ||
      end < kHeadBytes || p.begin + (end - kHeadBytes) <= p.nextFrameAt) {
    p.failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  std::uint8_t* const start = p.samples + first * kBlockAlign;
  std::uint8_t* out = start;
  for (std::uint32_t i = 0; i < count; ++i, out += kBlockAlign) {
    writeLe16(out, static_cast<std::uint16_t>(channels[0][i]));
    writeLe16(out + 2, static_cast<std::uint16_t>(channels[1][i]));
  }
  const std::uint64_t frameEnd = p.begin + (end - kHeadBytes);
  FlacFrame entry;
  entry.offset = p.nextFrameAt;
  entry.length =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(frameEnd - p.nextFrameAt, UINT32_MAX));
  entry.blockSize = count;
  entry.firstSample = first;
  entry.checksum = flacSampleChecksum(start, count);
  p.frames.push_back(entry);
  p.nextFrameAt = frameEnd;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void failPiece(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
  static_cast<Piece*>(context)->failed = true;
}

void decodePiece(Piece& p) {
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) {
    p.failed = true;
    return;
  }
  p.nextFrameAt = p.begin;
  if (FLAC__stream_decoder_init_stream(decoder, readPiece, nullptr, tellPiece, nullptr, nullptr,
                                       storePiece, nullptr, failPiece,
                                       &p) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
      !FLAC__stream_decoder_process_until_end_of_stream(decoder))
    p.failed = true;
  FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  // The piece's last frame must end where the piece does.
  if (p.nextFrameAt != p.end) p.failed = true;
}

// The first frame header at or after `from` (and before `limit`) that
// parses, CRC-8 included, with the stream's blocking strategy; 0 if none.
std::uint64_t headerAfter(int fd, std::uint64_t from, std::uint64_t limit, bool variable) {
  std::uint8_t window[kSearchBytes];
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(sizeof window, limit - from));
  if (length < 16 || !readFully(fd, window, length, from)) return 0;
  for (std::size_t i = 0; i + 16 <= length; ++i) {
    if (window[i] != 0xff || (window[i + 1] & 0xfe) != 0xf8) continue;
    FlacFrameHeader header;
    if (parseFrameHeader(window + i, length - i, header) && header.variableBlocksize == variable)
      return from + i;
  }
  return 0;
}

// Where the pieces start: the first frame, then a frame header found near
// each even share of the rest.
std::vector<std::uint64_t> pieceStarts(int fd, std::uint64_t fileEnd, bool variable,
                                       unsigned workers) {
  std::vector<std::uint64_t> starts{flacState.framesAt};
  const std::uint64_t span = fileEnd - flacState.framesAt;
  const std::uint64_t count = std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(std::uint64_t{workers} * kPiecesPerWorker, span / kLeastPiece));
  for (std::uint64_t k = 1; k < count; ++k) {
    const std::uint64_t from = std::max(flacState.framesAt + span * k / count, starts.back() + 1);
    if (from >= fileEnd) break;
    const std::uint64_t at = headerAfter(fd, from, fileEnd, variable);
    if (at != 0 && at > starts.back()) starts.push_back(at);
  }
  return starts;
}

// Takes the MD5 of the pieces' audio in order, each as soon as it is
// decoded, beside the pool's work.
class Signer {
 public:
  explicit Signer(const std::vector<Piece>& pieces, const std::uint8_t* samples)
      : pieces_(pieces), samples_(samples), done_(pieces.size(), 0) {
    md5_init(&context_);
  }
  void pieceDone(std::size_t k) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_[k] = 1;
    }
    decoded_.notify_all();
  }
  // Runs over every piece, in order; false when the pieces do not meet.
  void sign() {
    std::uint64_t next = 0;
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        decoded_.wait(lock, [&] { return done_[k] != 0; });
      }
      const Piece& p = pieces_[k];
      if (p.failed || p.frames.empty() || p.frames.front().firstSample != next) return;
      const std::uint64_t end = p.frames.back().firstSample + p.frames.back().blockSize;
      md5_update(&context_, (end - next) * kBlockAlign, samples_ + next * kBlockAlign);
      next = end;
    }
    md5_digest(&context_, sizeof digest_, digest_);
    signed_ = true;
  }
  bool holds(const std::uint8_t* md5) const {
    static const std::uint8_t kNone[16] = {};
    return std::memcmp(md5, kNone, 16) == 0 || (signed_ && std::memcmp(digest_, md5, 16) == 0);
  }

 private:
  const std::vector<Piece>& pieces_;
  const std::uint8_t* samples_;
  std::mutex mutex_;
  std::condition_variable decoded_;
  std::vector<char> done_;
  md5_ctx context_;
  std::uint8_t digest_[16] = {};
  bool signed_ = false;
};

// The stream head every piece is decoded behind: "fLaC" and the input's
// STREAMINFO with its signature taken out into `md5`; and the blocking
// strategy, from the first frame's header.
bool readHead(int fd, std::uint8_t (&head)[kHeadBytes], std::uint8_t (&md5)[16], bool& variable) {
  const std::uint8_t start[8] = {'f', 'L', 'a', 'C', 0x80, 0, 0, kStreamInfoBytes};
  std::memcpy(head, start, sizeof start);
  std::uint8_t sync[2];
  if (!readFully(fd, head + 8, kStreamInfoBytes, flacState.blocks[0].offset + 4) ||
      !readFully(fd, sync, sizeof sync, flacState.framesAt))
    return false;
  std::memcpy(md5, head + 8 + 18, 16);
  std::memset(head + 8 + 18, 0, 16);  // each piece's audio is only part of it
  variable = (sync[1] & 1) != 0;
  return true;
}

// Decodes every piece on the pool, its MD5 taken beside.
void decodePieces(std::vector<Piece>& pieces, FramePool& pool, Signer& signer) {
  std::thread signing;
  try {
    signing = std::thread([&signer] { signer.sign(); });
  } catch (const std::system_error&) {}
  pool.run(pieces.size(), [&](std::size_t k, unsigned) {
    decodePiece(pieces[k]);
    signer.pieceDone(k);
  });
  if (signing.joinable()) {
    signing.join();
  } else {
    signer.sign();
  }
}

// Puts the pieces' frames into the index; false when a piece failed or the
// pieces do not meet, each frame starting at the sample after the last.
bool joinPieces(const std::vector<Piece>& pieces, std::uint64_t frames) {
  std::uint64_t next = 0;
  for (const Piece& p : pieces) {
    if (p.failed || p.frames.empty()) return false;
    for (const FlacFrame& frame : p.frames) {
      if (frame.firstSample != next) return false;
      next += frame.blockSize;
      flacState.frames.push_back(frame);
    }
  }
  return next == frames;
}

}  // namespace

bool decodeFramesOnPool(int fd, std::uint8_t* samples, std::uint64_t frames) {
  flacState.frames.clear();
  struct stat info {};
  if (flacState.blocks.empty() || flacState.blocks[0].length != kStreamInfoBytes ||
      ::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) <= flacState.framesAt)
    return false;
  const auto fileEnd = static_cast<std::uint64_t>(info.st_size);
  std::uint8_t head[kHeadBytes], md5[16];
  bool variable = false;
  if (!readHead(fd, head, md5, variable)) return false;

  FramePool pool(flacWorkerCount());
  const std::vector<std::uint64_t> starts = pieceStarts(fd, fileEnd, variable, pool.size());
  std::vector<Piece> pieces(starts.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    pieces[k].begin = starts[k];
    pieces[k].end = k + 1 < starts.size() ? starts[k + 1] : fileEnd;
    std::memcpy(pieces[k].head, head, kHeadBytes);
    pieces[k].samples = samples;
    pieces[k].capacity = frames;
    pieces[k].fd = fd;
  }
  Signer signer(pieces, samples);
  decodePieces(pieces, pool, signer);
  if (!joinPieces(pieces, frames) || !signer.holds(md5)) {
    flacState.frames.clear();
    return false;
  }
  return true;
}
