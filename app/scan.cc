#include "app/scan.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/block_screen.h"
#include "app/progress.h"
#include "detect/double_drop.h"
#include "detect/lanterns_defects.h"
#include "detect/mirrors_defects.h"
#include "detect/quadruple_drop.h"
#include "detect/single_drop.h"
#include "detect/triple_drop.h"
#include "repair/repair.h"
#include "repair/sample.h"

std::array<ScanPass, kPassCount> passTable(TrackId track) {
  const bool mirrors = track == TrackMirrors;
  // The screens are the entry edge, the room, the exit edge and the
  // activity of each detector's table, the step inside a pair where the
  // gate bounds it, and what each accepting rule asks of R:
  //   - single drop: 2R < S + 4000 or R < 70000 (Mirrors' two further rules
  //     ask for R below 57300 and 44700); Mirrors relaxes the edges to 3000
  //     (with x(0) < -32000) and 5000;
  //   - double drop: 23R < 5S or R < 10000 (6R < S and 5R < S imply the
  //     first); on Mirrors a d2(3) in its two bands is scored raised, which
  //     takes at most 16384 off R, so both bounds move by that;
  //   - triple drop: 5R < 2S (4R < S implies it); quadruple drop: 4R < S;
  //   - pass 4 scores the second differences at f and f+1. Lanterns: the
  //     loosest first-pair row falls below -11500 and rises above 10300, the
  //     gate keeps the inner step under 8500. Mirrors: the loosest pair row
  //     falls below -16300 and leaves at -349 or more, the gate keeps the
  //     inner step under 6400.
  constexpr std::int32_t kMirrorsCorrection = 16384;
  const Detector trackDetector = mirrors ? detectMirrorsDefects : detectLanternsDefects;
  // clang-format off
  //                     score    fall   run  rise   activity inner  R rule: R*, S*, slack, R below
  const PassScreen singleDrop = mirrors
      ? PassScreen{true, -2, 2,   3000,  1,   5000,  50000,   0,     2, 1, 4000, 70000}
      : PassScreen{true, -2, 2,   4000,  1,   6000,  50000,   0,     2, 1, 4000, 70000};
  const PassScreen doubleDrop = mirrors
      ? PassScreen{true, -2, 3,   10000, 2,   11000, 55000,   0,     23, 5, 23 * kMirrorsCorrection,
                                                                     10000 + kMirrorsCorrection}
      : PassScreen{true, -2, 3,   10000, 2,   11000, 55000,   0,     23, 5, 0, 10000};
  const PassScreen tripleDrop =
        PassScreen{true, -2, 4,   14000, 3,   11000, -1,      0,     5, 2, 0, 0};
  const PassScreen quadrupleDrop =
        PassScreen{true, -2, 5,   15600, 4,   13900, -1,      0,     4, 1, 0, 0};
  const PassScreen trackDefects = mirrors
      ? PassScreen{true, 0, 1,    16300, 2,   -350,  -1,      6400,  0, 0, 0, 0}
      : PassScreen{true, 0, 1,    11500, 2,   10300, -1,      8500,  0, 0, 0, 0};
  //  detector             threshold  stride  reach  screen
  return {{
      {detectSingleDrop,    12000,     4,      3,     singleDrop},
      {detectDoubleDrop,    16000,     5,      4,     doubleDrop},
      {detectTripleDrop,    33000,     5,      5,     tripleDrop},
      {detectQuadrupleDrop, 30000,     6,      6,     quadrupleDrop},
      {trackDetector,       12000,     3,      6,     trackDefects},
  }};
  // clang-format on
}

namespace {

constexpr std::uint32_t kSpinnerFrames = 10000;

// Tells, for the visited frames in increasing order, where the progress
// display has work: a spinner turn at every visited multiple of 10000 and a
// drawing where the bar cell, frame * 65 / frameCount, differs from the one
// drawn last. Nothing in between needs computing, so the division is made
// about 65 times a pass instead of at every visited frame.
class ProgressEvents {
 public:
  ProgressEvents(std::uint32_t frameCount, std::uint32_t& lastBarCell)
      : frameCount_(frameCount), lastBarCell_(lastBarCell) {}

  // No visited frame below this has anything to do.
  std::uint64_t next() const { return next_; }

  // For each visited frame at or past next().
  void visit(std::uint32_t frame) {
    if (frame >= nextSpinner_) {
      if (frame % kSpinnerFrames == 0) advanceSpinner();
      nextSpinner_ = (std::uint64_t{frame} / kSpinnerFrames + 1) * kSpinnerFrames;
    }
    if (frame >= nextCell_) {
      const auto cell = static_cast<std::uint32_t>(std::uint64_t{frame} * kBarCells / frameCount_);
      if (cell != lastBarCell_) {
        drawProgressBar(cell);
        lastBarCell_ = cell;
      }
      // The first frame of the next cell: the least g with g * 65 >= (cell + 1) * frameCount.
      nextCell_ = ((std::uint64_t{cell} + 1) * frameCount_ + kBarCells - 1) / kBarCells;
    }
    next_ = std::min(nextSpinner_, nextCell_);
  }

 private:
  std::uint32_t frameCount_;
  std::uint32_t& lastBarCell_;
  // The first visited frame is checked for both.
  std::uint64_t nextSpinner_ = 0;
  std::uint64_t nextCell_ = 0;
  std::uint64_t next_ = 0;
};

// Near the end a window would reach past the last held frame. Those frames
// are still visited (the bar and the strides stay as they are) but not
// judged: the samples that would decide them do not exist, and inventing
// them could "repair" good samples. A drop there cannot be told from music.
std::uint32_t judgedEndOf(const ScanPass& pass, std::uint32_t frameCount) {
  return frameCount > pass.reach ? frameCount - pass.reach : 0;
}

std::uint32_t stepAfter(const ScanPass& pass, std::uint32_t score) {
  return score > pass.threshold ? 1 : pass.stride;
}

#ifdef BITMEND_CHECKED_SAMPLES
constexpr bool kCheckedBuild = true;
#else
constexpr bool kCheckedBuild = false;
#endif

// Within a block the scan looks at chunks of eight frames (which of them
// it visits) and words of eight chunks.
static_assert(kGroupFrames % kChunkFrames == 0);
constexpr std::uint32_t kChunksPerWord = 8;
constexpr std::uint32_t kWordFrames = kChunksPerWord * kChunkFrames;
static_assert(kBlockFrames % kWordFrames == 0);

// The call at frame f repairs runs of its channel that start at f or f+3:
// the n samples it raises lie within f .. f+n, and within f .. f+4. A
// window reaches three frames back, so the frames after f up to three past
// the last raised sample must be judged again.
std::uint32_t repairShadowOf(std::uint32_t raised) {
  return std::min<std::uint32_t>(raised, 4) + kScreenBefore;
}

// What the screen says of a frame, both channels in one byte.
constexpr std::uint8_t kBusyLeft = kBusyFlag;
constexpr std::uint8_t kCallLeft = kCallFlag;
constexpr std::uint8_t kBusyRight = kBusyFlag << 2;
constexpr std::uint8_t kCallRight = kCallFlag << 2;
constexpr std::uint8_t kBusy = kBusyLeft | kBusyRight;
constexpr std::uint8_t kCall = kCallLeft | kCallRight;
constexpr std::uint8_t kChannelBits[2] = {kBusyLeft | kCallLeft, kBusyRight | kCallRight};

// The screen's flags on a block of frames, from the samples as they are when
// the scan reaches the block, and for each chunk of eight frames the busy
// and the called ones as bits.
class ScreenedBlock {
 public:
  explicit ScreenedBlock(const ScanPass& pass)
      : pass_(pass), screen_(blockScreenFor(pass)), quietBelow_(quietScoreOf(pass)) {}

  void judge(std::uint32_t first, std::uint32_t end);

  // Judges `channel` of frames [from, to) again, clipped to the block.
  void rejudge(std::uint32_t from, std::uint32_t to, int channel) {
    from = std::max(from, first_);
    to = std::min(to, end_);
    const auto keep = static_cast<std::uint8_t>(~kChannelBits[channel]);
    for (std::uint32_t f = from; f < to; ++f) {
      std::uint8_t& flags = flags_.frame[f - first_];
      flags = static_cast<std::uint8_t>((flags & keep) | channelFlagsOf(f, channel));
    }
    for (std::uint32_t f = from; f < to; f += kChunkFrames) {
      markChunk(flags_, (f - first_) / kChunkFrames);
    }
    if (from < to) markChunk(flags_, (to - 1 - first_) / kChunkFrames);
  }

  std::uint32_t first() const { return first_; }
  std::uint8_t flags(std::uint32_t frame) const { return flags_.frame[frame - first_]; }
  // Chunk c holds frames first + 8c .. first + 8c + 7.
  std::uint8_t busyBits(std::uint32_t chunk) const { return flags_.busy[chunk]; }
  std::uint8_t callBits(std::uint32_t chunk) const { return flags_.called[chunk]; }
  // Word w holds chunks 8w .. 8w + 7, frame k of the word as bit k.
  std::uint64_t busyWord(std::uint32_t word) const {
    return wordOf(flags_.busy + kChunksPerWord * word);
  }
  std::uint64_t callWord(std::uint32_t word) const {
    return wordOf(flags_.called + kChunksPerWord * word);
  }

  // What the screen says of a channel of frame f now, straight from the
  // samples, and of both channels.
  std::uint8_t channelFlagsOf(std::uint32_t f, int channel) const {
    const Screened screened = screenOne(pass_.screen, f, channel);
    const auto flags =
        static_cast<std::uint8_t>((screened.score > signedThreshold(pass_) ? kBusyLeft : 0) |
                                  (screened.call ? kCallLeft : 0));
    return static_cast<std::uint8_t>(flags << (2 * channel));
  }
  std::uint8_t flagsOf(std::uint32_t f) const {
    return static_cast<std::uint8_t>(channelFlagsOf(f, 0) | channelFlagsOf(f, 1));
  }

 private:
  static std::uint64_t wordOf(const std::uint8_t* chunkBits) {
    std::uint64_t word = 0;
    for (std::uint32_t c = kChunksPerWord; c-- > 0;) word = word << kChunkFrames | chunkBits[c];
    return word;
  }
  const ScanPass& pass_;
  BlockScreen screen_;
  std::int32_t quietBelow_;
  std::uint32_t first_ = 0, end_ = 0;
  BlockScratch scratch_;
  BlockFlags flags_;
};

void ScreenedBlock::judge(std::uint32_t first, std::uint32_t end) {
  first_ = first;
  end_ = end;
  const std::uint32_t frames = end - first;
  const auto after =
      static_cast<std::uint32_t>(std::max(pass_.screen.scoreTo + 1, pass_.screen.run));
  const std::size_t held = frames + kScreenBefore + after;
  const std::uint64_t from = samplePosition(first - kScreenBefore, 0);
  checkSampleAccess(from);
  checkSampleAccess(from + 4 * held - 2);
  // The start of the next block's samples, asked for now: hardware
  // prefetching stops at page boundaries, and a few lines set it going on
  // the next page while this block is judged.
  const std::uint64_t next = from + 4 * std::uint64_t{frames};
  const std::uint64_t nextEnd = std::min(audioImage.size, next + 256);
  for (std::uint64_t at = next; at < nextEnd; at += 64) {
    __builtin_prefetch(audioImage.bytes.get() + at);
  }
  screen_(pass_.screen, signedThreshold(pass_), quietBelow_, audioImage.bytes.get() + from,
          static_cast<std::size_t>(audioImage.size - from), frames,
          static_cast<std::ptrdiff_t>(held), scratch_, flags_);
}

// Stops a checked build where the screen and the detector disagree.
[[maybe_unused]] void checkScreen(bool agrees) {
  if (!agrees) std::abort();
}

// Judges a frame whose screen asks for the detector in a channel (checked
// builds: every frame, with every flag checked); returns its step.
std::uint32_t judgeFrame(const ScanPass& pass, ScreenedBlock& block, std::uint32_t frame) {
  const std::uint8_t flags = block.flags(frame);
  if constexpr (kCheckedBuild) checkScreen(block.flagsOf(frame) == flags);
  bool busy = false;
  for (int channel = 0; channel < 2; ++channel) {
    const auto bits = static_cast<std::uint8_t>(flags >> (2 * channel));
    if ((bits & kCallLeft) == 0 && !kCheckedBuild) {
      // The detector would return the screen's score and change nothing.
      busy = busy || (bits & kBusyLeft) != 0;
      continue;
    }
    const Screened screened = kCheckedBuild ? screenOne(pass.screen, frame, channel) : Screened{};
    std::uint32_t& counter = channel == 0 ? leftRepairCount : rightRepairCount;
    const std::uint32_t before = counter;
    currentChannel = channel;
    const std::uint32_t score = pass.detect(frame);
    if constexpr (kCheckedBuild) {
      checkScreen(static_cast<std::uint32_t>(screened.score) == score &&
                  ((bits & kCallLeft) != 0 || counter == before));
    }
    busy = busy || score > pass.threshold;
    if (counter != before) {
      block.rejudge(frame + 1, frame + 1 + repairShadowOf(counter - before), channel);
    }
  }
  return busy ? 1 : pass.stride;
}

// For each set of busy frames of a chunk and each first visited frame in
// it: which of its frames the scan visits, and how far past its end the
// next visited frame lies.
class ChunkVisits {
 public:
  explicit ChunkVisits(std::uint32_t stride) {
    for (std::uint32_t busy = 0; busy < 256; ++busy) {
      for (std::uint32_t start = 0; start < kChunkFrames; ++start) {
        std::uint32_t visited = 0, f = start;
        for (; f < kChunkFrames; f += (busy >> f & 1) != 0 ? 1 : stride) visited |= 1u << f;
        table_[busy][start] = static_cast<std::uint16_t>(visited | (f - kChunkFrames) << 8);
      }
    }
  }
  std::uint32_t visited(std::uint32_t busy, std::uint32_t start) const {
    return table_[busy][start] & 0xFFu;
  }
  std::uint32_t beyond(std::uint32_t busy, std::uint32_t start) const {
    return table_[busy][start] >> 8;
  }

 private:
  std::uint16_t table_[256][kChunkFrames];
};

}  // namespace

void runPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell) {
  resetProgressBar();
  const std::uint32_t judgedEnd = judgedEndOf(pass, frameCount);
  ProgressEvents progress(frameCount, lastBarCell);
  for (std::uint32_t frame = 3; frame < frameCount;) {
    std::uint32_t score = 0;
    if (frame < judgedEnd) {
      currentChannel = 0;
      const std::uint32_t left = pass.detect(frame);
      currentChannel = 1;
      const std::uint32_t right = pass.detect(frame);
      score = std::max(left, right);
    }
    if (frame >= progress.next()) progress.visit(frame);
    frame += stepAfter(pass, score);
  }
  std::cout << std::endl;
}

namespace {

// Visits the frames from `frame` up to `end` one at a time.
void visitFrames(const ScanPass& pass, ScreenedBlock& block, ProgressEvents& progress,
                 std::uint32_t& frame, std::uint32_t end) {
  while (frame < end) {
    const std::uint8_t flags = block.flags(frame);
    std::uint32_t step = (flags & kBusy) != 0 ? 1 : pass.stride;
    if ((flags & kCall) != 0 || kCheckedBuild) {
      step = judgeFrame(pass, block, frame);
    }
    if (frame >= progress.next()) progress.visit(frame);
    frame += step;
  }
}

// Within a chunk, from visited frame to visited frame that needs the
// detector (a repair there may change the flags of the frames after it);
// returns the block offset of the first visited frame past the chunk. Kept
// out of the scan's loop, which then holds its state in registers.
[[gnu::noinline]] std::uint32_t judgeChunk(const ScanPass& pass, ScreenedBlock& block,
                                           const ChunkVisits& visits, std::uint32_t chunk,
                                           std::uint32_t start) {
  const std::uint32_t chunkStart = chunk * kChunkFrames;
  for (;;) {
    const std::uint32_t busy = block.busyBits(chunk);
    const std::uint32_t called = visits.visited(busy, start) & block.callBits(chunk);
    if (called == 0) return chunkStart + kChunkFrames + visits.beyond(busy, start);
    const auto at = static_cast<std::uint32_t>(std::countr_zero(called));
    start = at + judgeFrame(pass, block, block.first() + chunkStart + at);
    if (start >= kChunkFrames) return chunkStart + start;
  }
}

}  // namespace

void runScreenedPass(const ScanPass& pass, std::uint32_t frameCount, std::uint32_t& lastBarCell) {
  if (!screenFitsWindow(pass)) {
    runPass(pass, frameCount, lastBarCell);
    return;
  }
  resetProgressBar();
  const std::uint32_t judgedEnd = judgedEndOf(pass, frameCount);
  ProgressEvents progress(frameCount, lastBarCell);
  // About 40 KiB and 4 KiB, kept for the whole pass.
  ScreenedBlock block(pass);
  const ChunkVisits visits(pass.stride);
  // From frame k < 8 of a word with no busy frame, the first visited frame
  // past the word lies this far past it.
  std::uint32_t quietBeyond[kChunkFrames];
  for (std::uint32_t start = 0; start < kChunkFrames; ++start) {
    std::uint32_t f = start;
    while (f < kWordFrames) f += pass.stride;
    quietBeyond[start] = f - kWordFrames;
  }
  std::uint32_t frame = 3;
  while (frame < judgedEnd) {
    const std::uint32_t first = frame;
    const std::uint32_t end = first + std::min(judgedEnd - first, kBlockFrames);
    block.judge(first, end);
    // Whole chunks in order: the visited frames of a chunk that need
    // neither the detector nor the progress display are passed in one step
    // to the first visited frame past it. Strides below a chunk keep that
    // frame in the next chunk.
    const std::uint32_t fullChunks = (end - first) / kChunkFrames;
    std::uint32_t offset = frame - first;
    // No visited frame before this block offset has progress to show.
    std::uint64_t quietUntil = progress.next() - std::min<std::uint64_t>(progress.next(), first);
    for (std::uint32_t chunk = offset / kChunkFrames; chunk < fullChunks; ++chunk) {
      const std::uint32_t chunkStart = chunk * kChunkFrames;
      if (offset >= chunkStart + kChunkFrames) continue;
      const std::uint32_t start = offset - chunkStart;
      // A whole word at once where nothing in it calls the detector and its
      // visited frames are plain to see: none busy (the stride all the way)
      // or all busy (every frame).
      if (!kCheckedBuild && chunk % kChunksPerWord == 0 && chunk + kChunksPerWord <= fullChunks &&
          quietUntil >= chunkStart + kWordFrames) {
        const std::uint64_t busyFromStart = block.busyWord(chunk / kChunksPerWord) >> start;
        const std::uint64_t calledFromStart = block.callWord(chunk / kChunksPerWord) >> start;
        if (calledFromStart == 0 &&
            (busyFromStart == 0 || busyFromStart == ~std::uint64_t{0} >> start)) {
          offset = chunkStart + kWordFrames + (busyFromStart == 0 ? quietBeyond[start] : 0);
          chunk += kChunksPerWord - 1;
          continue;
        }
        // Nothing called, some frames busy: only where the word is left
        // matters, chunk to chunk.
        if (calledFromStart == 0) {
          std::uint32_t at = start;
          for (std::uint32_t c = chunk; c < chunk + kChunksPerWord; ++c) {
            at = visits.beyond(block.busyBits(c), at);
          }
          offset = chunkStart + kWordFrames + at;
          chunk += kChunksPerWord - 1;
          continue;
        }
      }
      const std::uint32_t busy = block.busyBits(chunk);
      if (!kCheckedBuild && (visits.visited(busy, start) & block.callBits(chunk)) == 0 &&
          quietUntil >= chunkStart + kChunkFrames) {
        offset = chunkStart + kChunkFrames + visits.beyond(busy, start);
        continue;
      }
      if (kCheckedBuild || quietUntil < chunkStart + kChunkFrames) {
        frame = first + offset;
        visitFrames(pass, block, progress, frame, first + chunkStart + kChunkFrames);
        offset = frame - first;
        quietUntil = progress.next() - std::min<std::uint64_t>(progress.next(), first);
      } else {
        offset = judgeChunk(pass, block, visits, chunk, start);
      }
    }
    frame = first + offset;
    // The frames of a last, partial chunk one by one.
    visitFrames(pass, block, progress, frame, end);
    // As after the detector's calls at a judged frame.
    currentChannel = 1;
  }
  for (; frame < frameCount; frame += stepAfter(pass, 0)) {
    if (frame >= progress.next()) progress.visit(frame);
  }
  std::cout << std::endl;
}

void runScan(std::uint32_t frameCount) {
  // The header may declare more data than the file holds; only held frames
  // are scanned, and the bar runs over those.
  const std::uint32_t frames = std::min(frameCount, heldFrameCount());
  std::uint32_t lastBarCell = 1;
  for (const ScanPass& pass : passTable(loadedTrack)) runScreenedPass(pass, frames, lastBarCell);
}
