// The pass: windows of blocks shared out on the pool, each worker reading
// and decoding its own blocks with buffers of its own, then the window's
// faults looked at. A window's samples are signed in order by one more task
// of the next window's batch (the last window's after the loop), so that
// the MD5, which cannot be shared out, runs beside the decode rather than
// after it.
#include "wavpack/wavpack_decode.h"

#include <algorithm>
#include <cerrno>

#include "flac/worker_pool.h"
#include "image/load.h"
#include "wavpack/block_coder.h"
#include "wavpack/wavpack_format.h"

namespace {

// A window holds at most this many samples (4 MiB of audio) or one block,
// so that its scratch stays small however many blocks a window of silence
// would take.
constexpr std::uint64_t kWindowSamples = std::uint64_t{1} << 20;
// And at most this many blocks, whatever they hold.
constexpr std::size_t kWindowBlocks = 256;

struct Buffers {
  std::vector<std::uint8_t> main, correction;
};

struct Slot {
  const char* damage = nullptr;
  bool readFailed = false;
  int error = 0;
};

// Reads a stretch for a block: taken at the load, held to its checksum
// afterwards.
bool readStretch(const WavpackPass& pass, int fd, WavpackBytes& bytes,
                 std::vector<std::uint8_t>& out, Slot& slot) {
  out.resize(bytes.length);
  if (!readFully(pass.io.file, fd, out.data(), bytes.length, bytes.offset)) {
    slot.readFailed = true;
    slot.error = errno;
    return false;
  }
  const std::uint64_t checksum = wavpackChecksumStep(kWavpackChecksumStart, out.data(), out.size());
  if (pass.indexing) {
    bytes.checksum = checksum;
  } else if (checksum != bytes.checksum) {
    slot.damage = kInputChanged;
    return false;
  }
  if (checkWavpackChecksum(out.data(), out.size()) == WavpackChecksum::Bad) {
    slot.damage = "a block's checksum is wrong";
    return false;
  }
  return true;
}

// One block: read, checked, and decoded into `into` unless it is held.
void passBlock(const WavpackPass& pass, WavpackBlock& block, bool held, std::uint8_t* into,
               Buffers& buffers, Slot& slot) {
  slot = Slot{};
  if (!readStretch(pass, pass.input, block.main, buffers.main, slot)) return;
  const bool corrected = block.correction.length != 0;
  if (corrected && !readStretch(pass, pass.correction, block.correction, buffers.correction, slot))
    return;
  if (pass.indexing) block.md5 = wavpackMd5At(buffers.main.data(), buffers.main.size()) != 0;
  if (block.samples == 0 || held) return;
  slot.damage = decodeWavpackBlock(buffers.main.data(), buffers.main.size(),
                                   corrected ? buffers.correction.data() : nullptr,
                                   buffers.correction.size(), block.samples, into);
}

bool isHeld(const WavpackPass& pass, std::size_t i) {
  return pass.held != nullptr && (*pass.held)[i] != 0;
}

// The first fault of a window's blocks, in their order, into `fault`.
bool windowPassed(const std::vector<Slot>& slots, WavpackFault& fault) {
  for (const Slot& slot : slots) {
    if (slot.readFailed) {
      fault.unreadable = readFailureReason(slot.error);
      return false;
    }
    if (slot.damage != nullptr) {
      fault.damage = slot.damage;
      return false;
    }
  }
  return true;
}

}  // namespace

bool runWavpackPass(std::vector<WavpackBlock>& blocks, std::size_t from, std::size_t to,
                    const WavpackPass& pass, WavpackFault& fault) {
  WorkerPool pool(flacWorkerCount(pass.io.work), pass.io.work.taskSeam);
  std::vector<Buffers> buffers(pool.size());
  std::vector<Slot> slots;
  // Two scratch windows where the image does not take the samples: the one
  // being decoded, and the one before it, still being signed.
  std::vector<std::uint8_t> scratch[2];
  std::size_t window = 0;
  // Where a block's samples are: the image, or its window's scratch.
  const auto target = [&](std::size_t i, std::size_t w, std::uint64_t first) {
    return pass.image != nullptr ? pass.image + blocks[i].firstSample * 4
                                 : scratch[w % 2].data() + (blocks[i].firstSample - first) * 4;
  };
  // The window decoded last, not yet signed.
  struct Unsigned {
    std::size_t begin = 0, end = 0, window = 0;
    std::uint64_t first = 0;
  } last;
  const auto sign = [&](const Unsigned& w) {
    for (std::size_t i = w.begin; pass.sign != nullptr && i < w.end; ++i) {
      const std::uint8_t* bytes = isHeld(pass, i) ? pass.heldImage + blocks[i].firstSample * 4
                                                  : target(i, w.window, w.first);
      md5_update(pass.sign, std::size_t{4} * blocks[i].samples, bytes);
    }
  };
  for (std::size_t begin = from; begin < to; ++window) {
    std::size_t end = begin;
    std::uint64_t samples = 0;
    while (end < to && end - begin < kWindowBlocks &&
           (end == begin || samples + blocks[end].samples <= kWindowSamples))
      samples += blocks[end++].samples;
    const std::uint64_t first = blocks[begin].firstSample;
    if (pass.image == nullptr) scratch[window % 2].resize(static_cast<std::size_t>(samples * 4));
    const std::size_t count = end - begin;
    slots.assign(count, Slot{});
    std::string why;
    if (!pool.run(
            count + (last.end > last.begin ? 1 : 0),
            [&](std::size_t k, unsigned worker) {
              if (k == count) return sign(last);
              const std::size_t i = begin + k;
              passBlock(pass, blocks[i], isHeld(pass, i), target(i, window, first), buffers[worker],
                        slots[k]);
            },
            &why)) {
      fault.unreadable = why;
      return false;
    }
    if (!windowPassed(slots, fault)) return false;
    last = {begin, end, window, first};
    begin = end;
  }
  sign(last);
  return true;
}

bool readWavpackBytes(const FlacIo& io, int fd, const WavpackBytes& bytes,
                      std::vector<std::uint8_t>& out) {
  out.resize(bytes.length);
  if (!readFully(io.file, fd, out.data(), bytes.length, bytes.offset)) return false;
  if (wavpackChecksumStep(kWavpackChecksumStart, out.data(), out.size()) != bytes.checksum) {
    errno = 0;
    return false;
  }
  return true;
}

std::uint64_t wavpackChecksumStep(std::uint64_t h, const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
  return h;
}

std::size_t blockHolding(const WavpackState& state, std::uint64_t sample) {
  const std::vector<WavpackBlock>& blocks = state.blocks;
  // The last block starting at or before the sample that holds samples.
  auto after = std::upper_bound(
      blocks.begin(), blocks.end(), sample,
      [](std::uint64_t s, const WavpackBlock& block) { return s < block.firstSample; });
  std::size_t i = static_cast<std::size_t>(after - blocks.begin());
  while (i > 0 && blocks[i - 1].samples == 0) --i;
  return i == 0 ? 0 : i - 1;
}
