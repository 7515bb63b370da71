#include "image/flac_write.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "image/audio_image.h"
#include "image/flac_image.h"
#include "image/writer.h"

namespace {

struct DeleteEncoder {
  void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
using Encoder = std::unique_ptr<FLAC__StreamEncoder, DeleteEncoder>;

FLAC__StreamEncoderWriteStatus writeOut(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        std::size_t bytes, std::uint32_t, std::uint32_t,
                                        void* context) {
  const int fd = *static_cast<int*>(context);
  return writeAll(fd, buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                     : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// The encoder seeks back at the end to fill in STREAMINFO and the seek
// table. Offsets are the file's own, so an ID3v2 tag in front is allowed for.
FLAC__StreamEncoderSeekStatus seekOut(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                      void* context) {
  const int fd = *static_cast<int*>(context);
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0
             ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR
             : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellOut(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                      void* context) {
  const int fd = *static_cast<int*>(context);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *offset = static_cast<FLAC__uint64>(at);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The copy's metadata after STREAMINFO: the carried blocks with the new seek
// table in the place of the input's, then the padding. `made` owns the
// blocks made here; the carried ones stay flacSource's.
bool copyMetadata(std::uint64_t frames, std::vector<FLAC__StreamMetadata*>& blocks,
                  std::vector<FlacMetadataBlock>& made) {
  for (const FlacMetadataBlock& block : flacSource.carried) blocks.push_back(block.get());
  if (flacSource.seekTableAt >= 0) {
    FlacMetadataBlock table(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
    if (table == nullptr ||
        !FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
            table.get(), kFlacSeekPointSpacing, frames) ||
        !FLAC__metadata_object_seektable_template_sort(table.get(), true))
      return false;
    blocks.insert(blocks.begin() + flacSource.seekTableAt, table.get());
    made.push_back(std::move(table));
  }
  if (flacSource.paddingBytes >= 0) {
    FlacMetadataBlock padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    if (padding == nullptr) return false;
    padding->length = static_cast<std::uint32_t>(flacSource.paddingBytes);
    blocks.push_back(padding.get());
    made.push_back(std::move(padding));
  }
  return true;
}

bool configure(FLAC__StreamEncoder* encoder, std::uint64_t frames) {
  return FLAC__stream_encoder_set_verify(encoder, true) &&
         FLAC__stream_encoder_set_compression_level(encoder, kFlacCompressionLevel) &&
         FLAC__stream_encoder_set_channels(encoder, 2) &&
         FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
         FLAC__stream_encoder_set_sample_rate(encoder, 44100) &&
         FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
}

// Feeds the image's frames to the encoder a block at a time.
bool encodeFrames(FLAC__StreamEncoder* encoder, std::uint32_t frames) {
  constexpr std::uint32_t kChunkFrames = 4096;
  FLAC__int32 chunk[2 * kChunkFrames];
  const std::uint8_t* in = audioImage.bytes.get() + kSampleBase;
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t count = std::min(kChunkFrames, frames - done);
    for (std::uint32_t i = 0; i < 2 * count; ++i, in += 2)
      chunk[i] = static_cast<std::int16_t>(readLe16(in));
    if (!FLAC__stream_encoder_process_interleaved(encoder, chunk, count)) return false;
    done += count;
  }
  return true;
}

}  // namespace

bool encodeFlacCopy(int fd) {
  if (!writeAll(fd, flacSource.id3Tag.data(), flacSource.id3Tag.size())) return false;
  const std::uint32_t frames = heldFrameCount();
  Encoder encoder(FLAC__stream_encoder_new());
  std::vector<FLAC__StreamMetadata*> blocks;
  std::vector<FlacMetadataBlock> made;
  if (encoder == nullptr || !configure(encoder.get(), frames) ||
      !copyMetadata(frames, blocks, made) ||
      !FLAC__stream_encoder_set_metadata(encoder.get(), blocks.data(),
                                         static_cast<std::uint32_t>(blocks.size())))
    return false;
  int out = fd;
  if (FLAC__stream_encoder_init_stream(encoder.get(), writeOut, seekOut, tellOut, nullptr, &out) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    return false;
  const bool encoded = encodeFrames(encoder.get(), frames);
  // finish() also fails when the verifying decoder saw other samples than
  // were fed in; it must run either way to release the encoder's state.
  return FLAC__stream_encoder_finish(encoder.get()) && encoded;
}
