// The FLAC copy by frame surgery. The frames go out first, window by
// window, behind room left for everything in front of them, which keeps
// its length (no block grows or shrinks), and the bytes after the last
// frame follow them; the part in front is written last, once the MD5
// signature of the repaired audio, the copy's frame sizes and the new frame
// offsets for the seek table are known. The frames encoded again are those
// holding a sample some repair raised.
#include "flac/flac_write.h"

#include <FLAC/format.h>
#include <nettle/md5.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "flac/flac_format.h"
#include "flac/flac_load.h"
#include "flac/flac_state.h"
#include "flac/frame_coder.h"
#include "flac/worker_pool.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "image/writer.h"
#include "repair/repair.h"

namespace {

// Frames are made and written in windows of about this much input, so the
// copy holds a bounded part of itself in memory whatever the repairs.
constexpr std::uint64_t kWindowBytes = 1 << 20;

constexpr const char* kNotEncoded = "a repaired frame could not be encoded";
constexpr const char* kNotVerified = "a repaired frame does not decode to the repaired samples";
constexpr const char* kNotHeld = "a repaired frame was not read into the image";

// What the frames written so far came to.
// The rip the copy is made of: its image and its FLAC state, which the copy
// folds its repairs into.
struct Source {
  const AudioImage& image;
  FlacState& flac;
};

struct Layout {
  // Each frame's offset from the first frame's start.
  std::vector<std::uint64_t> offsets;
  std::uint32_t minFrameSize = UINT32_MAX, maxFrameSize = 0;
  std::uint64_t framesLength = 0;  // all of them
  std::size_t encoded = 0;
};

const std::uint8_t* samplesOf(const Source& c, const FlacFrame& frame) {
  return c.image.bytes.get() + kSampleBase + frame.firstSample * kBlockAlign;
}

bool frameFitsImage(const Source& c, const FlacFrame& frame) {
  return frame.firstSample + frame.blockSize <= heldFrameCount(c.image);
}

// Marks the frames holding a sample some repair raised (a run of up to five
// samples may end in the frame after the one it starts in), then gives the
// repair record's memory back.
const std::vector<char>& repairedFrames(const Source& c, RepairRecord& record) {
  std::vector<char>& repaired = c.flac.repaired;
  repaired.resize(c.flac.frames.size(), 0);
  for (const RepairedRun& run : record.runs) {
    if (run.count == 0 || std::uint64_t{run.startFrame} + run.count > heldFrameCount(c.image))
      continue;
    repaired[frameHolding(c.flac, run.startFrame)] = 1;
    repaired[frameHolding(c.flac, std::uint64_t{run.startFrame} + run.count - 1)] = 1;
  }
  std::vector<RepairedRun>().swap(record.runs);
  return repaired;
}

// The number a frame's header carries: counted on from the first frame's,
// by frames, or in a variable-blocksize stream by samples.
std::uint64_t frameNumber(const Source& c, std::size_t index) {
  return c.flac.firstNumber + (c.flac.variableBlocksize ? c.flac.frames[index].firstSample : index);
}

// What a frame encoded again is set up for: the stream's block size, so
// that a short last frame comes out as the whole stream's encoder wrote it.
std::uint32_t encoderBlockSize(const Source& c, const FlacFrame& frame) {
  return c.flac.variableBlocksize ? frame.blockSize
                                  : std::max(frame.blockSize, c.flac.nominalBlockSize);
}

struct Slot {
  std::vector<std::uint8_t> bytes;
  const char* why = nullptr;
};

// The CRC-16 a whole frame ends with.
std::uint16_t endingCrc(const std::vector<std::uint8_t>& frame) {
  const std::size_t n = frame.size();
  return static_cast<std::uint16_t>(frame[n - 2] << 8 | frame[n - 1]);
}

// Frame `index` of the copy into `slot`: read from the input and checked, or
// encoded from the image, renumbered and decoded back.
void makeFrame(const Source& c, std::size_t index, bool changed, FrameCoder& coder, Slot& slot) {
  const FlacFrame& frame = c.flac.frames[index];
  slot.why = nullptr;
  if (!changed) {
    slot.bytes.resize(frame.length);
    if (!readFully(c.flac.io.file, c.flac.input.get(), slot.bytes.data(), frame.length,
                   frame.offset) ||
        !frameIsIntact(slot.bytes.data(), slot.bytes.size(), c.flac.variableBlocksize,
                       frameNumber(c, index)) ||
        endingCrc(slot.bytes) != frame.crc)
      slot.why = kInputChanged;
    return;
  }
  if (!coder.encode(samplesOf(c, frame), frame.blockSize, encoderBlockSize(c, frame), slot.bytes) ||
      !renumberFrame(slot.bytes, c.flac.variableBlocksize, frameNumber(c, index))) {
    slot.why = kNotEncoded;
  } else if (!coder.decodesTo(slot.bytes, samplesOf(c, frame), frame.blockSize)) {
    slot.why = kNotVerified;
  }
}

// Makes and writes every frame, in order, from the file's current position.
bool writeFrames(const Source& c, int fd, const std::vector<char>& changed, WorkerPool& pool,
                 Layout& layout, std::string* err) {
  const std::vector<FlacFrame>& frames = c.flac.frames;
  std::vector<FrameCoder> coders(pool.size());
  std::vector<Slot> slots;
  std::uint64_t written = 0;
  for (std::size_t begin = 0; begin < frames.size();) {
    std::size_t end = begin;
    for (std::uint64_t bytes = 0; end < frames.size() && (end == begin || bytes < kWindowBytes);
         ++end)
      bytes += frames[end].length;
    if (slots.size() < end - begin) slots.resize(end - begin);
    if (!pool.run(
            end - begin,
            [&](std::size_t k, unsigned worker) {
              makeFrame(c, begin + k, changed[begin + k] != 0, coders[worker], slots[k]);
            },
            err))
      return false;
    for (std::size_t k = 0; k < end - begin; ++k) {
      const Slot& slot = slots[k];
      if (slot.why != nullptr) {
        *err = slot.why;
        return false;
      }
      if (!writeAll(fd, slot.bytes.data(), slot.bytes.size(), err)) return false;
      const auto size = static_cast<std::uint32_t>(slot.bytes.size());
      layout.offsets.push_back(written);
      layout.minFrameSize = std::min(layout.minFrameSize, size);
      layout.maxFrameSize = std::max(layout.maxFrameSize, size);
      layout.encoded += changed[begin + k] != 0;
      written += size;
    }
    begin = end;
  }
  layout.framesLength = written;
  return true;
}

void putBe(std::uint8_t* out, std::uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i)
    out[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::uint64_t getBe(const std::uint8_t* in, unsigned bytes) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value = value << 8 | in[i];
  return value;
}

// STREAMINFO's body with the copy's frame sizes, sample count and signature.
void fixStreamInfo(const Source& c, std::uint8_t* body, std::uint32_t length, const Layout& layout,
                   const std::uint8_t (&md5)[16]) {
  if (length < 34) return;
  putBe(body + 4, layout.minFrameSize, 3);
  putBe(body + 7, layout.maxFrameSize, 3);
  const std::uint64_t total = heldFrameCount(c.image);
  body[13] = static_cast<std::uint8_t>((body[13] & 0xf0) | ((total >> 32) & 0x0f));
  putBe(body + 14, total & 0xffffffffu, 4);
  std::memcpy(body + 18, md5, 16);
}

// Each seek point, placeholders aside, gets the offset of the copy's frame
// that holds its sample.
void fixSeekTable(const Source& c, std::uint8_t* body, std::uint32_t length, const Layout& layout) {
  constexpr std::uint64_t kPlaceholder = ~std::uint64_t{0};
  for (std::uint32_t at = 0; at + 18 <= length; at += 18) {
    const std::uint64_t sample = getBe(body + at, 8);
    if (sample == kPlaceholder || sample >= heldFrameCount(c.image)) continue;
    putBe(body + at + 8, layout.offsets[frameHolding(c.flac, sample)], 8);
  }
}

// Copies the input's bytes outside its frames: those in front of them to
// the same place in the copy, STREAMINFO and SEEKTABLE fixed on the way,
// and those after them to `trailerTo`; and checks that they are still the
// bytes the load read.
bool writeOutside(const Source& c, int fd, const Layout& layout, const std::uint8_t (&md5)[16],
                  std::uint64_t trailerTo, std::string* err) {
  std::vector<std::uint8_t> chunk;
  std::uint64_t checksum = kOutsideChecksumStart;
  // A piece of the prefix: [from, to), fixed on the way when it is the body
  // of STREAMINFO or SEEKTABLE.
  // `from` goes to `destination` in the copy.
  auto copy = [&](std::uint64_t from, std::uint64_t to, unsigned type, bool isBody,
                  std::uint64_t destination) {
    constexpr std::uint64_t kChunk = 1 << 20;
    const bool fixed =
        isBody && (type == FLAC__METADATA_TYPE_STREAMINFO || type == FLAC__METADATA_TYPE_SEEKTABLE);
    for (std::uint64_t at = from; at < to;) {
      // A block to fix is read whole (at most 16 MiB, a seek table far less).
      const std::uint64_t count = fixed ? to - at : std::min(kChunk, to - at);
      chunk.resize(static_cast<std::size_t>(count));
      if (!readFully(c.flac.io.file, c.flac.input.get(), chunk.data(), count, at)) {
        *err = kInputChanged;
        return false;
      }
      checksum = outsideChecksumStep(checksum, chunk.data(), chunk.size());
      const auto length = static_cast<std::uint32_t>(count);
      if (fixed && type == FLAC__METADATA_TYPE_STREAMINFO)
        fixStreamInfo(c, chunk.data(), length, layout, md5);
      if (fixed && type == FLAC__METADATA_TYPE_SEEKTABLE)
        fixSeekTable(c, chunk.data(), length, layout);
      if (!writeAllAt(fd, chunk.data(), chunk.size(), destination + (at - from), err)) return false;
      at += count;
    }
    return true;
  };
  std::uint64_t at = 0;
  for (const FlacBlock& block : c.flac.blocks) {
    // The bytes up to this block's body: an ID3v2 tag, "fLaC", its header.
    if (!copy(at, block.offset + 4, 0, false, at)) return false;
    at = block.offset + 4 + block.length;
    if (!copy(block.offset + 4, at, block.type, true, block.offset + 4)) return false;
  }
  if (!copy(at, c.flac.framesAt, 0, false, at)) return false;
  // The bytes after the last frame move with the frames before them.
  if (!copy(c.flac.trailerAt, c.flac.fileEnd, 0, false, trailerTo)) return false;
  if (checksum != c.flac.outsideChecksum) {
    *err = kInputChanged;
    return false;
  }
  return true;
}

// Signs the audio from byte `from` on into `context` where the image holds
// only some frames (a disc image's scanned tracks): those it holds from the
// image, the others decoded again from the input on the pool, each in its
// turn. False, with the reason in `err`, when the input no longer decodes.
bool signHeldAndDecoded(const Source& c, md5_ctx& context, std::uint64_t from,
                        std::uint64_t audioBytes, std::string* err) {
  const std::vector<FlacFrame>& frames = c.flac.frames;
  const std::vector<char>& held = c.flac.held;
  std::vector<FlacSpan> spans;
  if (from < audioBytes) {
    for (std::size_t i = frameHolding(c.flac, from / kBlockAlign); i < frames.size();) {
      std::size_t end = i;
      while (end < frames.size() && held[end] == 0) ++end;
      appendFlacSpans(frames, i, end, spans);
      for (i = end; i < frames.size() && held[i] != 0;) ++i;
    }
  }
  const std::uint8_t* audio = c.image.bytes.get() + kSampleBase;
  std::uint64_t at = from;  // signed up to here
  const auto signHeldUpTo = [&](std::uint64_t to) {
    if (to <= at) return;
    md5_update(&context, static_cast<std::size_t>(to - at), audio + at);
    at = to;
  };
  // The first span can start before `from`, inside the frame it falls in.
  const FlacSpanSink signSpan = [&](const FlacSpan& span, const std::uint8_t* bytes) {
    signHeldUpTo(span.first * kBlockAlign);
    const std::uint64_t begin = span.first * kBlockAlign, end = span.last * kBlockAlign;
    md5_update(&context, static_cast<std::size_t>(end - at), bytes + (at - begin));
    at = end;
  };
  if (!decodeFlacSpans(loadedFlacFrames(c.flac), spans, nullptr, signSpan, err)) return false;
  signHeldUpTo(audioBytes);
  return true;
}

// The signature of the repaired audio: the input's, as the load left it
// at the last snapshot before the first frame a repair changed, then the
// image from there on. A disc image's tracks before its first damaged one
// are not hashed again. False, with the reason in `err`, when frames the
// image does not hold could not be decoded again.
bool repairedAudioMd5(const Source& c, const std::vector<char>& changed, std::uint8_t (&digest)[16],
                      std::string* err) {
  const std::uint64_t audioBytes = std::uint64_t{heldFrameCount(c.image)} * kBlockAlign;
  std::uint64_t unchanged = audioBytes;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (changed[i] != 0) {
      unchanged = c.flac.frames[i].firstSample * kBlockAlign;
      break;
    }
  }
  md5_ctx context;
  md5_init(&context);
  std::uint64_t from = 0;
  for (const SignatureSnapshot& snapshot : c.flac.signatureSnapshots) {
    if (snapshot.bytes > unchanged) break;
    context = snapshot.context;
    from = snapshot.bytes;
  }
  bool signedAll = true;
  if (c.flac.held.empty()) {
    md5_update(&context, static_cast<std::size_t>(audioBytes - from),
               c.image.bytes.get() + kSampleBase + from);
  } else {
    signedAll = signHeldAndDecoded(c, context, from, audioBytes, err);
  }
  md5_digest(&context, sizeof digest, digest);
  return signedAll;
}

}  // namespace

namespace {

bool writeCopy(const Source& c, int fd, RepairRecord& record, std::string* err) {
  const std::vector<char>& changed = repairedFrames(c, record);
  // A frame is encoded again from the image, which holds every frame a
  // repair can reach: it lies in a scanned track, read whole.
  for (std::size_t i = 0; i < changed.size() && !c.flac.held.empty(); ++i) {
    if (changed[i] != 0 && c.flac.held[i] == 0) {
      *err = kNotHeld;
      return false;
    }
  }
  WorkerPool pool(flacWorkerCount(c.flac.io.work), c.flac.io.work.taskSeam);

  // The signature takes one pass over the image that cannot be split; it
  // runs beside the frames.
  std::uint8_t md5[16];
  std::string signFailure;
  bool signedAll = true;
  std::jthread signer;
  try {
    signer = std::jthread([&c, &changed, &md5, &signedAll, &signFailure] {
      signedAll = repairedAudioMd5(c, changed, md5, &signFailure);
    });
  } catch (const std::system_error&) {
    signedAll = repairedAudioMd5(c, changed, md5, &signFailure);
  }
  Layout layout;
  layout.offsets.reserve(c.flac.frames.size());
  bool ok = ::lseek(fd, static_cast<off_t>(c.flac.framesAt), SEEK_SET) >= 0 &&
            writeFrames(c, fd, changed, pool, layout, err);
  if (signer.joinable()) signer.join();
  if (ok && !signedAll) {
    *err = signFailure;
    ok = false;
  }
  if (c.flac.frames.empty()) layout.minFrameSize = 0;
  ok = ok && writeOutside(c, fd, layout, md5, c.flac.framesAt + layout.framesLength, err);
  // Each byte taken was held to the load's checks; that the file was not
  // written while they were taken covers what those checks cannot see.
  if (ok && !keepsStamp(c.flac.input.get(), c.flac.stamp)) {
    *err = kInputChanged;
    ok = false;
  }
  c.flac.framesEncoded = layout.encoded;
  return ok;
}

}  // namespace

bool writeFlacCopy(int fd, const AudioImage& image, FlacState& flac, RepairRecord& record,
                   std::string* err) {
  const Source c{image, flac};
  flac.framesEncoded = 0;
  if (!flac.active || flac.input.get() < 0 || image.bytes == nullptr ||
      !std::all_of(flac.frames.begin(), flac.frames.end(),
                   [&c](const FlacFrame& frame) { return frameFitsImage(c, frame); })) {
    *err = "there is no FLAC rip loaded to copy";
    return false;
  }
  try {
    return writeCopy(c, fd, record, err);
  } catch (const std::bad_alloc&) {
    *err = kOutOfMemory;
    return false;
  }
}
