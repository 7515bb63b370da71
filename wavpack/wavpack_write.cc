// The WavPack copy: the signature of the repaired audio first (the block
// carrying it is usually the last, but may be any), then the blocks window
// by window, made on the pool and written in order, then the trailers.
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
// copy holds a bounded part of itself in memory whatever the repairs.
constexpr std::uint64_t kWindowBytes = 1 << 20;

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

// The signature of the repaired audio: the image where it holds every
// block, else the blocks it holds from it and the others decoded again.
bool repairedAudioMd5(const Source& c, std::uint8_t (&digest)[16], std::string* err) {
  md5_ctx context;
  md5_init(&context);
  const std::uint8_t* audio = c.image.bytes.get() + kSampleBase;
  if (c.state.held.empty()) {
    md5_update(&context, std::size_t{4} * heldFrameCount(c.image), audio);
  } else {
    WavpackPass pass;
    pass.input = c.state.input.get();
    pass.correction = c.state.hybrid() ? c.state.correction.get() : -1;
    pass.io = c.state.io;
    pass.held = &c.state.held;
    pass.heldImage = audio;
    pass.sign = &context;
    WavpackFault fault;
    if (!runWavpackPass(c.state.blocks, 0, c.state.blocks.size(), pass, fault)) {
      *err = fault.damage != nullptr ? fault.damage : fault.unreadable;
      return false;
    }
  }
  md5_digest(&context, sizeof digest, digest);
  return true;
}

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
// the load's checksums, or encoded from the image; its MD5 sub-block given
// the repaired audio's signature where `digest` is not null.
void makeBlock(const Source& c, std::size_t index, bool changed, const std::uint8_t (*digest)[16],
               WavpackBlockCoder& coder, Slot& slot) {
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
  if (digest != nullptr && block.md5) {
    if (!setWavpackMd5(slot.main.data(), slot.main.size(), *digest))
      slot.why = kInputChanged;
  }
}

// Makes and writes every block, in order.
bool writeBlocks(const Source& c, int fd, int correctionFd, const std::vector<char>& changed,
                 const std::uint8_t (*digest)[16], std::string* err) {
  const std::vector<WavpackBlock>& blocks = c.state.blocks;
  WorkerPool pool(flacWorkerCount(c.state.io.work), c.state.io.work.taskSeam);
  std::vector<WavpackBlockCoder> coders(pool.size());
  std::vector<Slot> slots;
  std::size_t encoded = 0;
  for (std::size_t begin = 0; begin < blocks.size();) {
    std::size_t end = begin;
    for (std::uint64_t bytes = 0; end < blocks.size() && (end == begin || bytes < kWindowBytes);
         ++end)
      bytes += blocks[end].main.length + blocks[end].correction.length;
    if (slots.size() < end - begin) slots.resize(end - begin);
    if (!pool.run(
            end - begin,
            [&](std::size_t k, unsigned worker) {
              makeBlock(c, begin + k, changed[begin + k] != 0, digest, coders[worker], slots[k]);
            },
            err))
      return false;
    for (std::size_t k = 0; k < end - begin; ++k) {
      const Slot& slot = slots[k];
      if (slot.why != nullptr) {
        *err = slot.error != 0 ? readFailureReason(slot.error) : slot.why;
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
  std::uint8_t digest[16];
  if (signs && anyChanged && !repairedAudioMd5(c, digest, err)) return false;
  const std::uint8_t(*signature)[16] = signs && anyChanged ? &digest : nullptr;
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
