// Encoding single frames with libFLAC.
#include "flac/frame_coder.h"

#include <algorithm>

#include "image/audio_image.h"
#include "image/cd_format.h"

namespace {

// The smallest block size the encoder accepts; a shorter frame is fed as
// the end of a stream, which is how the whole stream's encoder writes it.
constexpr std::uint32_t kMinBlockSize = 16;
// Larger blocks are outside the streamable subset at 44,100 Hz.
constexpr std::uint32_t kSubsetMaxBlockSize = 4608;

}  // namespace

FrameCoder::FrameCoder() : encoder_(FLAC__stream_encoder_new()) {}

FrameCoder::~FrameCoder() {
  if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
}

FLAC__StreamEncoderWriteStatus FrameCoder::keepFrame(const FLAC__StreamEncoder*,
                                                     const FLAC__byte buffer[], std::size_t bytes,
                                                     std::uint32_t samples, std::uint32_t,
                                                     void* context) {
  // Metadata comes with no samples; only the frame is kept.
  if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  std::vector<std::uint8_t>& frame = *static_cast<FrameCoder*>(context)->frame_;
  frame.insert(frame.end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

bool FrameCoder::encode(const std::uint8_t* samples, std::uint32_t count, std::uint32_t blockSize,
                        std::vector<std::uint8_t>& frame) {
  frame.clear();
  if (encoder_ == nullptr || count == 0) return false;
  interleaved_.resize(std::size_t{kCdChannels} * count);
  for (std::size_t i = 0; i < interleaved_.size(); ++i)
    interleaved_[i] = static_cast<std::int16_t>(readLe16(samples + 2 * i));
  const std::uint32_t encoderBlock = std::max({count, blockSize, kMinBlockSize});
  // The level sets a block size of its own, so the frame's is set after it.
  const bool configured =
      FLAC__stream_encoder_set_verify(encoder_, true) &&
      FLAC__stream_encoder_set_compression_level(encoder_, kFlacCompressionLevel) &&
      FLAC__stream_encoder_set_blocksize(encoder_, encoderBlock) &&
      FLAC__stream_encoder_set_streamable_subset(encoder_, encoderBlock <= kSubsetMaxBlockSize) &&
      FLAC__stream_encoder_set_channels(encoder_, kCdChannels) &&
      FLAC__stream_encoder_set_bits_per_sample(encoder_, kCdBitsPerSample) &&
      FLAC__stream_encoder_set_sample_rate(encoder_, kCdSampleRate) &&
      FLAC__stream_encoder_set_total_samples_estimate(encoder_, count);
  if (!configured) return false;
  // Room for the largest frame there can be (every sample verbatim, the
  // side channel a bit wider), so that keepFrame never allocates: nothing
  // may be thrown through libFLAC.
  frame.reserve(std::size_t{count} * 5 + 64);
  frame_ = &frame;
  if (FLAC__stream_encoder_init_stream(encoder_, keepFrame, nullptr, nullptr, nullptr, this) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    return false;
  const bool fed = FLAC__stream_encoder_process_interleaved(encoder_, interleaved_.data(), count);
  // finish() writes the frame and fails when the verifying decoder saw
  // other samples than were fed in; it must run either way.
  const bool finished = FLAC__stream_encoder_finish(encoder_);
  frame_ = nullptr;
  return fed && finished && !frame.empty();
}
