// The WavPack copy: the blocks window by window, made on the pool and
// written in order, then the trailers. The MD5 signature of the repaired
// audio goes into the block that carries it (usually the last, but it may
// be any): a rip's image holds all its audio, which is signed a window
// behind the batches by one more task of each, and finished when that
// block is written; a disc image's is taken first, by a pass over its
// blocks.
#include "wavpack/wavpack_write.h"

#include <nettle/md5.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "flac/worker_pool.h"
#include "image/load.h"
#include "image/writer.h"
#include "wavpack/block_coder.h"
#include "wavpack/wavpack_decode.h"
#include "wavpack/wavpack_format.h"

namespace {

// Blocks are made and written in windows of about this much input, so the
// copy holds a bounded part of itself in memory whatever the repairs; and
// of at least kBlocksPerWorker blocks a worker, within kMostWindowBytes,
// since a window waits for its slowest block: of a window of a few large
// blocks, as the high modes write them, most workers would sit out the
// last round.
constexpr std::uint64_t kWindowBytes = 1 << 20;
constexpr std::size_t kBlocksPerWorker = 2;
constexpr std::uint64_t kMostWindowBytes = std::uint64_t{4} << 20;

constexpr const char* kNotHeld = "a repaired block was not read into the image";

struct Source {
  const AudioImage& image;
  WavpackState& state;
};

const std::uint8_t* samplesOf(const Source& c, const WavpackBlock& block) {
  return c.image.bytes.get() + kSampleBase + block.firstSample * 4;
}

// Marks the blocks holding a sample some repair raised (a run may end in
// a block after the one it starts in), then gives the record's memory back.
const std::vector<char>& repairedBlocks(const Source& c, RepairRecord& record) {
  std::vector<char>& repaired = c.state.repaired;
  repaired.resize(c.state.blocks.size(), 0);
  for (const RepairedRun& run : record.runs) {
    if (run.count == 0 || std::uint64_t{run.startFrame} + run.count > heldFrameCount(c.image))
      continue;
    const std::size_t from = blockHolding(c.state, run.startFrame),
                      to = blockHolding(c.state, std::uint64_t{run.startFrame} + run.count - 1);
    std::fill(repaired.begin() + static_cast<std::ptrdiff_t>(from),
              repaired.begin() + static_cast<std::ptrdiff_t>(to) + 1, 1);
  }
  std::vector<RepairedRun>().swap(record.runs);
  return repaired;
}

// The signature of a repaired disc image's audio: the blocks the image
// holds from it, the others decoded again.
bool discAudioMd5(const Source& c, std::uint8_t (&digest)[16], std::string* err) {
  md5_ctx context;
  md5_init(&context);
  WavpackPass pass;
  pass.input = c.state.input.get();
  pass.correction = c.state.hybrid() ? c.state.correction.get() : -1;
  pass.io = c.state.io;
  pass.held = &c.state.held;
  pass.heldImage = c.image.bytes.get() + kSampleBase;
  pass.sign = &context;
  WavpackFault fault;
  if (!runWavpackPass(c.state.blocks, 0, c.state.blocks.size(), pass, fault)) {
    *err = fault.damage != nullptr ? fault.damage : fault.unreadable;
    return false;
  }
  md5_digest(&context, sizeof digest, digest);
  return true;
}

// The signature of the repaired audio for the block that carries it: given
// (a disc image's), or a rip's image signed from frame 0 on as the copy
// goes, each batch signing up to where its window starts.
struct Signature {
  bool wanted = false;
  std::uint8_t digest[16] = {};
  // Taken as the copy goes, from a rip's image.
  bool running = false;
  md5_ctx context{};
  std::uint64_t signedFrames = 0;

  void signUpTo(const AudioImage& image, std::uint64_t frames) {
    frames = std::min<std::uint64_t>(frames, heldFrameCount(image));
    if (!running || frames <= signedFrames) return;
    md5_update(&context, std::size_t{4} * (frames - signedFrames),
               image.bytes.get() + kSampleBase + signedFrames * 4);
    signedFrames = frames;
  }
  // The digest, the rest of the image signed first where it is taken so.
  using Digest = std::uint8_t[16];
  const Digest& finish(const AudioImage& image) {
    if (running) {
      signUpTo(image, heldFrameCount(image));
      md5_digest(&context, sizeof digest, digest);
      running = false;
    }
    return digest;
  }
};

struct Slot {
  std::vector<std::uint8_t> main, correction;
  std::vector<std::uint8_t> readMain, readCorrection;
  const char* why = nullptr;
  int error = 0;
};

bool readFailed(Slot& slot) {
  slot.error = errno;
  slot.why = kInputChanged;
  return false;
}

// Block `index` of the copy into `slot`: read from the input and held to
// the load's checksums, or encoded from the image.
void makeBlock(const Source& c, std::size_t index, bool changed, WavpackBlockCoder& coder,
               Slot& slot) {
  const WavpackBlock& block = c.state.blocks[index];
  const bool corrected = block.correction.length != 0;
  slot.why = nullptr;
  slot.error = 0;
  if (!readWavpackBytes(c.state.io, c.state.input.get(), block.main, slot.readMain) ||
      (corrected && !readWavpackBytes(c.state.io, c.state.correction.get(), block.correction,
                                      slot.readCorrection))) {
    readFailed(slot);
    return;
  }
  if (!corrected) slot.readCorrection.clear();
  if (changed && block.samples != 0) {
    slot.why = coder.encode(c.state.settings, samplesOf(c, block), block.samples,
                            slot.readMain.data(), slot.readMain.size(), slot.readCorrection.data(),
                            slot.readCorrection.size(), slot.main, slot.correction);
    if (slot.why != nullptr) return;
  } else {
    slot.main.swap(slot.readMain);
    slot.correction.swap(slot.readCorrection);
  }
}

// Makes and writes every block, in order.
bool writeBlocks(const Source& c, int fd, int correctionFd, const std::vector<char>& changed,
                 Signature& signature, std::string* err) {
  const std::vector<WavpackBlock>& blocks = c.state.blocks;
  WorkerPool pool(flacWorkerCount(c.state.io.work), c.state.io.work.taskSeam);
  std::vector<WavpackBlockCoder> coders(pool.size());
  std::vector<Slot> slots;
  std::size_t encoded = 0;
  for (std::size_t begin = 0; begin < blocks.size();) {
    std::size_t end = begin;
    const std::size_t fewest = kBlocksPerWorker * pool.size();
    for (std::uint64_t bytes = 0;
         end < blocks.size() && (end == begin || ((bytes < kWindowBytes || end - begin < fewest) &&
                                                  bytes < kMostWindowBytes));
         ++end)
      bytes += blocks[end].main.length + blocks[end].correction.length;
    const std::size_t count = end - begin;
    if (slots.size() < count) slots.resize(count);
    const std::uint64_t windowStart = blocks[begin].firstSample;
    if (!pool.run(
            count + (signature.running ? 1 : 0),
            [&](std::size_t k, unsigned worker) {
              if (k == count) return signature.signUpTo(c.image, windowStart);
              makeBlock(c, begin + k, changed[begin + k] != 0, coders[worker], slots[k]);
            },
            err))
      return false;
    for (std::size_t k = 0; k < count; ++k) {
      Slot& slot = slots[k];
      if (slot.why != nullptr) {
        *err = slot.error != 0 ? readFailureReason(slot.error) : slot.why;
        return false;
      }
      if (signature.wanted && blocks[begin + k].md5 &&
          !setWavpackMd5(slot.main.data(), slot.main.size(), signature.finish(c.image))) {
        *err = kInputChanged;
        return false;
      }
      if (!writeAll(fd, slot.main.data(), slot.main.size(), err) ||
          (correctionFd >= 0 &&
           !writeAll(correctionFd, slot.correction.data(), slot.correction.size(), err)))
        return false;
      encoded += changed[begin + k] != 0 && blocks[begin + k].samples != 0;
    }
    begin = end;
  }
  c.state.blocksEncoded = encoded;
  return true;
}

// The bytes after the last block, in pieces, held to the load's checksum.
bool copyTrailer(const FlacIo& io, int from, const WavpackBytes& trailer, int fd,
                 std::string* err) {
  std::vector<std::uint8_t> piece;
  std::uint64_t h = kWavpackChecksumStart;
  for (std::uint64_t done = 0; done < trailer.length;) {
    const std::uint64_t count = std::min<std::uint64_t>(kWindowBytes, trailer.length - done);
    piece.resize(static_cast<std::size_t>(count));
    if (!readFully(io.file, from, piece.data(), count, trailer.offset + done)) {
      *err = errno == 0 ? kInputChanged : readFailureReason(errno);
      return false;
    }
    h = wavpackChecksumStep(h, piece.data(), piece.size());
    if (!writeAll(fd, piece.data(), piece.size(), err)) return false;
    done += count;
  }
  if (h != trailer.checksum) {
    *err = kInputChanged;
    return false;
  }
  return true;
}

bool writeCopy(const Source& c, int fd, int correctionFd, RepairRecord& record, std::string* err) {
  const std::vector<char>& changed = repairedBlocks(c, record);
  const bool anyChanged = std::find(changed.begin(), changed.end(), 1) != changed.end();
  // A block is encoded again from the image, which holds every block a
  // repair can reach: it lies in a scanned track, read whole.
  for (std::size_t i = 0; i < changed.size() && !c.state.held.empty(); ++i) {
    if (changed[i] != 0 && c.state.held[i] == 0) {
      *err = kNotHeld;
      return false;
    }
  }
  const bool signs = std::any_of(c.state.blocks.begin(), c.state.blocks.end(),
                                 [](const WavpackBlock& block) { return block.md5; });
  Signature signature;
  signature.wanted = signs && anyChanged;
  if (signature.wanted && c.state.held.empty()) {
    signature.running = true;
    md5_init(&signature.context);
  } else if (signature.wanted && !discAudioMd5(c, signature.digest, err)) {
    return false;
  }
  return writeBlocks(c, fd, correctionFd, changed, signature, err) &&
         copyTrailer(c.state.io, c.state.input.get(), c.state.trailer, fd, err) &&
         (correctionFd < 0 || copyTrailer(c.state.io, c.state.correction.get(),
                                          c.state.correctionTrailer, correctionFd, err));
}

bool fitsImage(const Source& c) {
  return std::all_of(c.state.blocks.begin(), c.state.blocks.end(), [&c](const WavpackBlock& b) {
    return b.firstSample + b.samples <= heldFrameCount(c.image);
  });
}

}  // namespace

bool writeWavpackCopy(int fd, int correctionFd, const AudioImage& image, WavpackState& state,
                      RepairRecord& record, std::string* err) {
  const Source c{image, state};
  state.blocksEncoded = 0;
  if (!state.active || state.input.get() < 0 || image.bytes == nullptr || !fitsImage(c) ||
      (correctionFd >= 0) != state.hybrid()) {
    *err = "there is no WavPack rip loaded to copy";
    return false;
  }
  try {
    return writeCopy(c, fd, correctionFd, record, err);
  } catch (const std::bad_alloc&) {
    *err = kOutOfMemory;
    return false;
  }
}
