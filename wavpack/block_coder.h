// libwavpack on one block at a time: a block (with its correction block,
// for a hybrid stream) decoded on its own into the image's layout, what
// the stream's first block says of its format and mode, and one worker's
// encoder of a block that stands in for a repaired one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the first audio block of a stream (with its correction block) says
// of it, as libwavpack reads it.
struct WavpackStreamInfo {
  int channels = 0;
  std::uint32_t sampleRate = 0;
  int bitsPerSample = 0;
  int bytesPerSample = 0;
  bool floating = false;
  bool dsd = false;
  // WavpackGetMode's bits: the compression mode, the extra level, hybrid
  // and dynamic noise shaping.
  int mode = 0;
};

// False, with libwavpack's reason in `why`, when it cannot open the block.
bool readWavpackStreamInfo(const std::uint8_t* block, std::size_t length,
                           const std::uint8_t* correction, std::size_t correctionLength,
                           WavpackStreamInfo& info, std::string* why);

// Decodes the block of `samples` samples (and its correction block, where
// `correction` is not null) into `out`, 4 bytes a sample as in a canonical
// WAVE. Null when it decoded whole with its audio CRC right, else why not.
const char* decodeWavpackBlock(const std::uint8_t* block, std::size_t length,
                               const std::uint8_t* correction, std::size_t correctionLength,
                               std::uint32_t samples, std::uint8_t* out);

// How a stream's blocks are encoded again: the encoder's configuration
// flags and extra level, from the mode its first block gives, and whether
// a correction block is made beside each block.
struct WavpackSettings {
  int configFlags = 0;
  int xmode = 0;
  bool hybrid = false;
  bool correction = false;
};

// The settings that encode as the stream whose first block gave `info`
// and whose blocks carry `flags` did; a correction block goes with each
// block when `correction`. What each block's header tells of its own
// encoding (joint stereo, noise shaping) is taken from it as it is encoded
// again.
WavpackSettings wavpackSettingsFor(const WavpackStreamInfo& info, std::uint32_t flags,
                                   bool correction);

// One worker's encoder: buffers kept from one block to the next.
class WavpackBlockCoder {
 public:
  // Encodes the `samples` samples at `pcm` (4 bytes a sample) again in
  // place of the block `original` (and `originalCorrection`, for a hybrid
  // stream with its correction file): into `block` (and `correction`), the
  // original's non-audio sub-blocks, index and checksum kept
  // (spliceWavpackBlock), then decoded back and held to `pcm`. Null when
  // that worked, else why not.
  const char* encode(const WavpackSettings& settings, const std::uint8_t* pcm,
                     std::uint32_t samples, const std::uint8_t* original,
                     std::size_t originalLength, const std::uint8_t* originalCorrection,
                     std::size_t originalCorrectionLength, std::vector<std::uint8_t>& block,
                     std::vector<std::uint8_t>& correction);

 private:
  std::vector<std::int32_t> buffer_;
  std::vector<std::uint8_t> encoded_, encodedCorrection_, decoded_;
};
