// The fast walk of a pass: the same visited frames, detector calls that
// can repair, log lines and progress as the plain pass (plain_pass.cc),
// from the flags a block screen (block_screen.h) gives a block of frames at
// a time. Chunks of eight frames and words of 64 whose visited frames need
// neither the detector nor the progress display are passed in one step.
#include "scan/fast_walk.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "repair/repair.h"
#include "repair/sample.h"
#include "scan/block_screen.h"
#include "scan/curvature_summary.h"
#include "scan/pass_walk.h"

namespace {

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

// The end of the track's frames whose window the runs recorded from
// `firstRun` on reach: a window reaches three frames back, so every frame
// up to three past the last raised sample. `from` where nothing was raised.
std::uint32_t repairShadowEnd(const TrackSamples& track, const RepairRecord& record,
                              std::size_t firstRun, std::uint32_t from) {
  std::uint32_t end = from;
  for (std::size_t i = firstRun; i < record.runs.size(); ++i) {
    const RepairedRun& run = record.runs[i];
    end = std::max(end, run.startFrame - track.firstFrame + run.count + kScreenBefore);
  }
  return end;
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
  ScreenedBlock(const ScanPass& pass, const TrackSamples& track, const CurvatureSummary& summary)
      : pass_(pass),
        track_(track),
        summary_(summary),
        screen_(blockScreenFor(pass)),
        quietBelow_(quietScoreOf(pass)),
        frameCount_(track.frames),
        terms_(static_cast<std::uint32_t>(pass.screen.scoreTo - pass.screen.scoreFrom + 1)) {}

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
    const Screened screened = screenOne(pass_.screen, track_, f, channel);
    const auto flags =
        static_cast<std::uint8_t>((screened.score > signedThreshold(pass_) ? kBusyLeft : 0) |
                                  (screened.call ? kCallLeft : 0));
    return static_cast<std::uint8_t>(flags << (2 * channel));
  }
  std::uint8_t flagsOf(std::uint32_t f) const {
    return static_cast<std::uint8_t>(channelFlagsOf(f, 0) | channelFlagsOf(f, 1));
  }

 private:
  // Chunk c of the word in bits 8c .. 8c + 7: the eight bytes as one
  // little-endian load (the compiler does not merge the byte loop into one).
  static std::uint64_t wordOf(const std::uint8_t* chunkBits) {
    static_assert(kChunksPerWord * kChunkFrames == 64);
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, chunkBits, sizeof word);
    } else {
      for (std::uint32_t c = kChunksPerWord; c-- > 0;) word = word << kChunkFrames | chunkBits[c];
    }
    return word;
  }
  bool summaryQuiet(std::uint32_t first, std::uint32_t end) const;

  const ScanPass& pass_;
  const TrackSamples& track_;
  const CurvatureSummary& summary_;
  BlockScreen screen_;
  std::int32_t quietBelow_;
  std::uint32_t frameCount_;
  std::uint32_t terms_;
  std::uint32_t first_ = 0, end_ = 0;
  BlockScratch scratch_;
  BlockFlags flags_;
};

// Whether the summary keeps every score of frames [first, end) at or below
// quietBelow: their terms lie at frames first + scoreFrom to end - 1 +
// scoreTo, none above the largest |d2| of the groups holding them.
bool ScreenedBlock::summaryQuiet(std::uint32_t first, std::uint32_t end) const {
  if (quietBelow_ < 0) return false;
  const std::uint32_t largest = summaryLargestOver(
      summary_, frameCount_, first + static_cast<std::uint32_t>(pass_.screen.scoreFrom),
      end - 1 + static_cast<std::uint32_t>(pass_.screen.scoreTo));
  return terms_ * largest <= static_cast<std::uint32_t>(quietBelow_);
}

void ScreenedBlock::judge(std::uint32_t first, std::uint32_t end) {
  first_ = first;
  end_ = end;
  const std::uint32_t frames = end - first;
  if (summaryQuiet(first, end)) {
    std::memset(flags_.frame, 0, frames);
    std::memset(flags_.busy, 0, sizeof flags_.busy);
    std::memset(flags_.called, 0, sizeof flags_.called);
    return;
  }
  const auto after =
      static_cast<std::uint32_t>(std::max(pass_.screen.scoreTo + 1, pass_.screen.run));
  const std::size_t held = frames + kScreenBefore + after;
  const std::uint64_t from = samplePosition(first - kScreenBefore, 0);
  checkSampleAccess(track_, from);
  checkSampleAccess(track_, from + 4 * held - 2);
  // The start of the next block's samples, asked for now: hardware
  // prefetching stops at page boundaries, and a few lines set it going on
  // the next page while this block is judged.
  const std::uint8_t* const bytes = track_.bytes;
  const std::uint64_t size = samplePosition(track_.frames, 0);
  const std::uint64_t next = from + 4 * std::uint64_t{frames};
  const std::uint64_t nextEnd = std::min(size, next + 256);
  for (std::uint64_t at = next; at < nextEnd; at += 64) {
    __builtin_prefetch(bytes + at);
  }
  screen_(pass_.screen, signedThreshold(pass_), quietBelow_, bytes + from,
          static_cast<std::size_t>(size - from), frames, static_cast<std::ptrdiff_t>(held),
          scratch_, flags_);
}

// Stops a checked build where the screen and the detector disagree.
[[maybe_unused]] void checkScreen(bool agrees) {
  if (!agrees) std::abort();
}

// What a detector's call works on: the pass, the track, the track's repair
// state and the summary its repairs bend.
struct Judging {
  const ScanPass& pass;
  const TrackSamples& track;
  RepairState& repairs;
  CurvatureSummary& summary;
};

// Judges a frame whose screen asks for the detector in a channel (checked
// builds: every frame, with every flag checked); returns its step.
std::uint32_t judgeFrame(const Judging& judging, ScreenedBlock& block, std::uint32_t frame) {
  const ScanPass& pass = judging.pass;
  const TrackSamples& track = judging.track;
  RepairState& repairs = judging.repairs;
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
    const Screened screened =
        kCheckedBuild ? screenOne(pass.screen, track, frame, channel) : Screened{};
    const RepairRecord& record = *repairs.record;
    const std::size_t recorded = record.runs.size();
    repairs.currentChannel = channel;
    const std::uint32_t score = pass.detect(track, repairs, frame);
    const bool repaired = record.runs.size() != recorded;
    if constexpr (kCheckedBuild) {
      checkScreen(static_cast<std::uint32_t>(screened.score) == score &&
                  ((bits & kCallLeft) != 0 || !repaired));
    }
    busy = busy || score > pass.threshold;
    if (repaired) {
      // The frames visited already are not judged again, whatever the runs
      // changed of their windows.
      forgetRepairedRuns(judging.summary, track, record, recorded);
      block.rejudge(frame + 1, repairShadowEnd(track, record, recorded, frame + 1), channel);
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

namespace {

// Visits the frames from `frame` up to `end` one at a time.
void visitFrames(const Judging& judging, ScreenedBlock& block, ProgressEvents& progress,
                 std::uint32_t& frame, std::uint32_t end) {
  while (frame < end) {
    const std::uint8_t flags = block.flags(frame);
    std::uint32_t step = (flags & kBusy) != 0 ? 1 : judging.pass.stride;
    if ((flags & kCall) != 0 || kCheckedBuild) {
      step = judgeFrame(judging, block, frame);
    }
    if (frame >= progress.next()) progress.visit(frame);
    frame += step;
  }
}

// Within a chunk, from visited frame to visited frame that needs the
// detector (a repair there may change the flags of the frames after it);
// returns the block offset of the first visited frame past the chunk. Kept
// out of the scan's loop, which then holds its state in registers.
[[gnu::noinline]] std::uint32_t judgeChunk(const Judging& judging, ScreenedBlock& block,
                                           const ChunkVisits& visits, std::uint32_t chunk,
                                           std::uint32_t start) {
  const std::uint32_t chunkStart = chunk * kChunkFrames;
  for (;;) {
    const std::uint32_t busy = block.busyBits(chunk);
    const std::uint32_t called = visits.visited(busy, start) & block.callBits(chunk);
    if (called == 0) return chunkStart + kChunkFrames + visits.beyond(busy, start);
    const auto at = static_cast<std::uint32_t>(std::countr_zero(called));
    start = at + judgeFrame(judging, block, block.first() + chunkStart + at);
    if (start >= kChunkFrames) return chunkStart + start;
  }
}

// The state of a screened pass kept from block to block: the screen's
// flags of the block in hand (about 40 KiB), the chunk tables (4 KiB) and
// the progress display's next event.
class FastWalk {
 public:
  FastWalk(const Judging& judging, std::uint32_t& lastBarCell, ScanProgress& progress)
      : judging_(judging),
        pass_(judging.pass),
        progress_(judging.track.frames, lastBarCell, progress, judging.repairs),
        block_(judging.pass, judging.track, judging.summary),
        visits_(judging.pass.stride) {
    // From frame k < 8 of a word with no busy frame, the first visited
    // frame past the word lies this far past it.
    for (std::uint32_t start = 0; start < kChunkFrames; ++start) {
      std::uint32_t f = start;
      while (f < kWordFrames) f += pass_.stride;
      quietBeyond_[start] = f - kWordFrames;
    }
  }

  ProgressEvents& progress() { return progress_; }

  // Judges frames [first, end) and visits them from `frame`; leaves `frame`
  // at the first visited frame at or past `end`.
  void walkBlock(std::uint32_t& frame, std::uint32_t first, std::uint32_t end);

 private:
  // No visited frame before this block offset has progress to show.
  std::uint64_t quietUntil(std::uint32_t first) const {
    return progress_.next() - std::min<std::uint64_t>(progress_.next(), first);
  }
  bool passWord(std::uint32_t chunk, std::uint32_t start, std::uint32_t& offset) const;

  const Judging judging_;
  const ScanPass& pass_;
  ProgressEvents progress_;
  ScreenedBlock block_;
  const ChunkVisits visits_;
  std::uint32_t quietBeyond_[kChunkFrames];
};

// A whole word at once where nothing in it from `start` on calls the
// detector: none busy (the stride all the way), all busy (every frame), or
// some (only where the word is left matters, chunk to chunk). Sets `offset`
// to the first visited frame past the word.
bool FastWalk::passWord(std::uint32_t chunk, std::uint32_t start, std::uint32_t& offset) const {
  const std::uint32_t word = chunk / kChunksPerWord;
  if (block_.callWord(word) >> start != 0) return false;
  const std::uint32_t wordEnd = chunk * kChunkFrames + kWordFrames;
  const std::uint64_t busyFromStart = block_.busyWord(word) >> start;
  if (busyFromStart == 0) {
    offset = wordEnd + quietBeyond_[start];
  } else if (busyFromStart == ~std::uint64_t{0} >> start) {
    offset = wordEnd;
  } else {
    std::uint32_t at = start;
    for (std::uint32_t c = chunk; c < chunk + kChunksPerWord; ++c) {
      at = visits_.beyond(block_.busyBits(c), at);
    }
    offset = wordEnd + at;
  }
  return true;
}

void FastWalk::walkBlock(std::uint32_t& frame, std::uint32_t first, std::uint32_t end) {
  block_.judge(first, end);
  // Whole chunks in order: the visited frames of a chunk that need neither
  // the detector nor the progress display are passed in one step to the
  // first visited frame past it. Strides below a chunk keep that frame in
  // the next chunk.
  const std::uint32_t fullChunks = (end - first) / kChunkFrames;
  std::uint32_t offset = frame - first;
  std::uint64_t quiet = quietUntil(first);
  for (std::uint32_t chunk = offset / kChunkFrames; chunk < fullChunks; ++chunk) {
    const std::uint32_t chunkStart = chunk * kChunkFrames;
    if (offset >= chunkStart + kChunkFrames) continue;
    const std::uint32_t start = offset - chunkStart;
    if (!kCheckedBuild && chunk % kChunksPerWord == 0 && chunk + kChunksPerWord <= fullChunks &&
        quiet >= chunkStart + kWordFrames && passWord(chunk, start, offset)) {
      chunk += kChunksPerWord - 1;
      continue;
    }
    const std::uint32_t busy = block_.busyBits(chunk);
    const bool quietChunk = quiet >= chunkStart + kChunkFrames;
    if (!kCheckedBuild && quietChunk &&
        (visits_.visited(busy, start) & block_.callBits(chunk)) == 0) {
      offset = chunkStart + kChunkFrames + visits_.beyond(busy, start);
    } else if (kCheckedBuild || !quietChunk) {
      frame = first + offset;
      visitFrames(judging_, block_, progress_, frame, first + chunkStart + kChunkFrames);
      offset = frame - first;
      quiet = quietUntil(first);
    } else {
      offset = judgeChunk(judging_, block_, visits_, chunk, start);
    }
  }
  frame = first + offset;
  // The frames of a last, partial chunk one by one.
  visitFrames(judging_, block_, progress_, frame, end);
  // As after the detector's calls at a judged frame.
  judging_.repairs.currentChannel = 1;
}

}  // namespace

void runScreenedPass(const ScanPass& pass, const TrackSamples& track, RepairState& repairs,
                     CurvatureSummary& summary, std::uint32_t& lastBarCell,
                     ScanProgress& progress) {
  // The block screens read within the screen's window only where it fits
  // (screenFitsWindow); runScan gives any other pass to the plain pass.
  if (!screenFitsWindow(pass)) std::abort();
  progress.passBegins();
  const std::uint32_t frameCount = track.frames;
  const std::uint32_t judgedEnd = judgedEndOf(pass, frameCount);
  FastWalk walk({pass, track, repairs, summary}, lastBarCell, progress);
  std::uint32_t frame = 3;
  while (frame < judgedEnd) {
    const std::uint32_t first = frame;
    walk.walkBlock(frame, first, first + std::min(judgedEnd - first, kBlockFrames));
  }
  for (; frame < frameCount; frame += stepAfter(pass, 0)) {
    if (frame >= walk.progress().next()) walk.progress().visit(frame);
  }
  progress.passEnds();
}
