// One worker's libFLAC encoder and frame decoder, kept from frame to frame:
// a frame of repaired samples encoded alone, as the whole stream's encoder
// would have written it, and held to the samples it must give.
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flac/flac_decode.h"

// Every frame a repair changed is encoded at the strongest level, with the
// encoder decoding what it writes and comparing it to its input.
inline constexpr unsigned kFlacCompressionLevel = 8;

class FrameCoder {
 public:
  FrameCoder();
  ~FrameCoder();
  FrameCoder(const FrameCoder&) = delete;
  FrameCoder& operator=(const FrameCoder&) = delete;

  // Encodes `count` sample pairs (16-bit little-endian, as in the image) as
  // one frame into `frame`, numbered 0 in a fixed-blocksize stream, by an
  // encoder set up for blocks of `blockSize` (at least `count`): the
  // stream's block size, so that its short last frame is written as the
  // whole stream's encoder writes it, whose choices (the precision of its
  // coefficients) follow the block size it was set up for. Level 8 keeps
  // nothing from one frame to the next, so this is the frame a whole-stream
  // encode writes for these samples, but for the number.
  bool encode(const std::uint8_t* samples, std::uint32_t count, std::uint32_t blockSize,
              std::vector<std::uint8_t>& frame);

  // Whether `frame` decodes without error to exactly the `count` sample
  // pairs at `samples`.
  bool decodesTo(const std::vector<std::uint8_t>& frame, const std::uint8_t* samples,
                 std::uint32_t count) {
    return decoder_.decodesTo(frame.data(), frame.size(), samples, count);
  }

 private:
  static FLAC__StreamEncoderWriteStatus keepFrame(const FLAC__StreamEncoder*, const FLAC__byte[],
                                                  std::size_t, std::uint32_t, std::uint32_t, void*);

  FLAC__StreamEncoder* encoder_;
  LoneFrameDecoder decoder_;
  std::vector<FLAC__int32> interleaved_;
  std::vector<std::uint8_t>* frame_ = nullptr;
};
