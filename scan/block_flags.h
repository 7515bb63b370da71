// The block a screen judges at once: its size and the groups and chunks
// within it, how far a screen reads around a frame, the flags it gives
// each frame, the scratch room it works in, and the form every block
// screen has. Shared by the screens' entry (block_screen.h), their forms
// (screen_rules.h) and the fast walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/screen_bounds.h"

// The scan judges the frames a block at a time; the block screens look at
// groups of frames within it (whether any needs more than its score).
inline constexpr std::uint32_t kBlockFrames = 1024;
inline constexpr std::uint32_t kGroupFrames = 32;
static_assert(kBlockFrames % kGroupFrames == 0);
// Screens read from three frames before f to at most this many after it.
inline constexpr std::int32_t kScreenBefore = 3;
inline constexpr std::int32_t kScreenAfter = 6;

// What the screen says of a frame, one byte a channel: the score is above
// the pass threshold (the scan steps on by one), and the detector must
// judge the channel because it might repair.
inline constexpr std::uint8_t kBusyFlag = 1;
inline constexpr std::uint8_t kCallFlag = 2;

// Room to judge a block's samples, one channel at a time: held frame m is
// frame first - 3 + m.
struct BlockScratch {
  static constexpr std::size_t kHeld = kBlockFrames + kScreenBefore + kScreenAfter;
  // Room past the held frames for whole vectors read by a last group.
  static constexpr std::size_t kSize = kHeld + 48;

  std::int32_t x[kSize]{};
  // d2 and |d2| of held frame m + 1 at m.
  std::int32_t bend[kSize]{};
  std::int32_t curvature[kSize]{};
  std::uint8_t channelFlags[2][kBlockFrames + 64]{};

  // The same for both channels at once (the AVX2 screen), value j being
  // channel j % 2 of held frame j / 2: a copy of the samples where the image
  // ends too soon for whole vectors, d2 of value j + 2 at j and |d2|
  // saturated at 65535, and the flags.
  static constexpr std::size_t kPairValues = 2 * kSize;
  std::int16_t pairCopy[kPairValues]{};
  std::int32_t pairBend[kPairValues]{};
  std::uint16_t pairCurvature[kPairValues]{};
  std::uint8_t pairFlags[kPairValues]{};
  // Whether most groups of the block before needed R: the next block then
  // takes d2 in 32 bits with |d2| in one sweep rather than group by group.
  bool denseBends = false;
};

// What a block screen gives for each frame: kBusyFlag and kCallFlag of the
// left channel in bits 0 and 1 of its byte and of the right one in bits 2
// and 3; and for each chunk of eight frames, frame k of the chunk as bit k,
// which of them are busy and which called in either channel. Bits of
// frames past the block's end mean nothing.
inline constexpr std::uint32_t kChunkFrames = 8;
struct BlockFlags {
  std::uint8_t frame[kBlockFrames]{};
  std::uint8_t busy[kBlockFrames / kChunkFrames + 4]{};
  std::uint8_t called[kBlockFrames / kChunkFrames + 4]{};
};

// Sets the chunk bits of chunk c from the frame flags.
inline void markChunk(BlockFlags& flags, std::uint32_t chunk) {
  const std::uint8_t* bytes = flags.frame + kChunkFrames * chunk;
  std::uint64_t eight = 0;
  for (std::uint32_t k = kChunkFrames; k-- > 0;) eight = eight << 8 | bytes[k];
  // Byte k's bit 0 as bit k.
  auto bitsOf = [](std::uint64_t ones) {
    return static_cast<std::uint8_t>((ones * 0x0102040810204080ull) >> 56);
  };
  constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
  flags.busy[chunk] = bitsOf((eight | eight >> 2) & kEveryByte);
  flags.called[chunk] = bitsOf((eight >> 1 | eight >> 3) & kEveryByte);
}

// The flags of a block. `samples` points into the image at the first held
// frame, `available` bytes before its end; the screen reads no further, and
// no sample before.
using BlockScreen = void (*)(const PassScreen& screen, std::int32_t threshold,
                             std::int32_t quietBelow, const std::uint8_t* samples,
                             std::size_t available, std::ptrdiff_t frames, std::ptrdiff_t held,
                             BlockScratch& scratch, BlockFlags& flags);
