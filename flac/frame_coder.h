// One worker's libFLAC encoder and decoder, kept from frame to frame: a
// frame of repaired samples encoded alone, as the whole stream's encoder
// would have written it, and a frame decoded alone and held to the
// samples it must give.
#pragma once

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cstddef>
#include <cstdint>
#include <vector>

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
  // one frame into `frame`, numbered 0 in a fixed-blocksize stream. Level 8
  // keeps nothing from one frame to the next, so this is the frame a
  // whole-stream encode writes for these samples, but for the number.
  bool encode(const std::uint8_t* samples, std::uint32_t count, std::vector<std::uint8_t>& frame);

  // Whether `frame` decodes without error to exactly the `count` sample
  // pairs at `samples`.
  bool decodesTo(const std::vector<std::uint8_t>& frame, const std::uint8_t* samples,
                 std::uint32_t count);

 private:
  static FLAC__StreamEncoderWriteStatus keepFrame(const FLAC__StreamEncoder*, const FLAC__byte[],
                                                  std::size_t, std::uint32_t, std::uint32_t, void*);
  static FLAC__StreamDecoderReadStatus feed(const FLAC__StreamDecoder*, FLAC__byte[], std::size_t*,
                                            void*);
  static FLAC__StreamDecoderWriteStatus compare(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                                const FLAC__int32* const[], void*);
  static void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*);

  FLAC__StreamEncoder* encoder_;
  FLAC__StreamDecoder* decoder_;
  std::vector<FLAC__int32> interleaved_;
  std::vector<std::uint8_t>* frame_ = nullptr;
  // The decoder's input: a stream header, then the frame.
  std::vector<std::uint8_t> stream_;
  std::size_t streamAt_ = 0;
  const std::uint8_t* expected_ = nullptr;
  std::uint32_t expectedCount_ = 0;
  std::uint32_t decodedCount_ = 0;
  bool mismatch_ = false;
};
