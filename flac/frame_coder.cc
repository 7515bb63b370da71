// Encoding and checking single frames with libFLAC.
#include "flac/frame_coder.h"

#include <algorithm>
#include <cstring>

#include "image/audio_image.h"
#include "image/cd_format.h"

namespace {

// "fLaC" and a last-block STREAMINFO for CD audio of unknown length: all a
// decoder needs in front of a lone frame.
constexpr std::uint8_t kLoneFrameHeader[] = {
    'f',  'L',  'a',  'C', 0x80, 0, 0, 34, 0x00, 16,  // minimum block size
    0xff, 0xff,                                       // maximum block size
    0,    0,    0,    0,   0,    0,                   // frame sizes unknown
    0x0a, 0xc4, 0x42,                                 // 44100 Hz (20 bits), then 2 channels and
    0xf0, 0,    0,    0,   0,                         // 16 bits (3 + 5 bits), no sample count
    0,    0,    0,    0,   0,    0, 0, 0,  0,    0,  0, 0, 0, 0, 0, 0,  // no MD5 signature
};
static_assert(sizeof kLoneFrameHeader == 4 + 4 + 34);
// The format those bytes spell: the rate in 20 bits from byte 18, then the
// channel count and the sample size, each less one, in 3 and 5 bits.
static_assert((kLoneFrameHeader[18] << 12 | kLoneFrameHeader[19] << 4 |
               kLoneFrameHeader[20] >> 4) == kCdSampleRate);
static_assert((kLoneFrameHeader[20] >> 1 & 7) + 1 == kCdChannels);
static_assert(((kLoneFrameHeader[20] & 1) << 4 | kLoneFrameHeader[21] >> 4) + 1 ==
              kCdBitsPerSample);

// The smallest block size the encoder accepts; a shorter frame is fed as
// the end of a stream, which is how the whole stream's encoder writes it.
constexpr std::uint32_t kMinBlockSize = 16;
// Larger blocks are outside the streamable subset at 44,100 Hz.
constexpr std::uint32_t kSubsetMaxBlockSize = 4608;

}  // namespace

FrameCoder::FrameCoder()
    : encoder_(FLAC__stream_encoder_new()), decoder_(FLAC__stream_decoder_new()) {}

FrameCoder::~FrameCoder() {
  if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
  if (decoder_ != nullptr) FLAC__stream_decoder_delete(decoder_);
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

bool FrameCoder::encode(const std::uint8_t* samples, std::uint32_t count,
                        std::vector<std::uint8_t>& frame) {
  frame.clear();
  if (encoder_ == nullptr || count == 0) return false;
  interleaved_.resize(std::size_t{kCdChannels} * count);
  for (std::size_t i = 0; i < interleaved_.size(); ++i)
    interleaved_[i] = static_cast<std::int16_t>(readLe16(samples + 2 * i));
  // The level sets a block size of its own, so the frame's is set after it.
  const bool configured =
      FLAC__stream_encoder_set_verify(encoder_, true) &&
      FLAC__stream_encoder_set_compression_level(encoder_, kFlacCompressionLevel) &&
      FLAC__stream_encoder_set_blocksize(encoder_, std::max(count, kMinBlockSize)) &&
      FLAC__stream_encoder_set_streamable_subset(encoder_, count <= kSubsetMaxBlockSize) &&
      FLAC__stream_encoder_set_channels(encoder_, kCdChannels) &&
      FLAC__stream_encoder_set_bits_per_sample(encoder_, kCdBitsPerSample) &&
      FLAC__stream_encoder_set_sample_rate(encoder_, kCdSampleRate) &&
      FLAC__stream_encoder_set_total_samples_estimate(encoder_, count);
  if (!configured) return false;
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

FLAC__StreamDecoderReadStatus FrameCoder::feed(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                               std::size_t* bytes, void* context) {
  FrameCoder& self = *static_cast<FrameCoder*>(context);
  const std::size_t count = std::min(*bytes, self.stream_.size() - self.streamAt_);
  std::memcpy(buffer, self.stream_.data() + self.streamAt_, count);
  self.streamAt_ += count;
  *bytes = count;
  return count == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus FrameCoder::compare(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* frame,
                                                   const FLAC__int32* const channels[],
                                                   void* context) {
  FrameCoder& self = *static_cast<FrameCoder*>(context);
  const std::uint32_t count = frame->header.blocksize;
  if (frame->header.channels != kCdChannels || self.decodedCount_ != 0 ||
      count != self.expectedCount_) {
    self.mismatch_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const std::uint8_t* want = self.expected_;
  for (std::uint32_t i = 0; i < count; ++i, want += kBlockAlign) {
    if (channels[0][i] != static_cast<std::int16_t>(readLe16(want)) ||
        channels[1][i] != static_cast<std::int16_t>(readLe16(want + 2))) {
      self.mismatch_ = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
  }
  self.decodedCount_ = count;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FrameCoder::noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                           void* context) {
  static_cast<FrameCoder*>(context)->mismatch_ = true;
}

bool FrameCoder::decodesTo(const std::vector<std::uint8_t>& frame, const std::uint8_t* samples,
                           std::uint32_t count) {
  if (decoder_ == nullptr) return false;
  stream_.assign(std::begin(kLoneFrameHeader), std::end(kLoneFrameHeader));
  stream_.insert(stream_.end(), frame.begin(), frame.end());
  streamAt_ = 0;
  expected_ = samples;
  expectedCount_ = count;
  decodedCount_ = 0;
  mismatch_ = false;
  if (FLAC__stream_decoder_init_stream(decoder_, feed, nullptr, nullptr, nullptr, nullptr, compare,
                                       nullptr, noteError,
                                       this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return false;
  const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder_);
  FLAC__stream_decoder_finish(decoder_);
  return processed && !mismatch_ && decodedCount_ == count;
}
