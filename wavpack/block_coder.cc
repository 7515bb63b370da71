// Single blocks through libwavpack: its raw decoder, which takes one block
// (and its correction block) from memory, and its encoder, set up for one
// block of the stream's own settings.
#include "wavpack/block_coder.h"

#include <wavpack/wavpack.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "wavpack/wavpack_format.h"

namespace {

// Owns the closing of a libwavpack context, so that each early return below, including those
// halfway through an encode, still closes it. A unique_ptr does not call its deleter for a null
// pointer, so a failed open needs no check here.
struct CloseContext {
  void operator()(WavpackContext* context) const { WavpackCloseFile(context); }
};
using Context = std::unique_ptr<WavpackContext, CloseContext>;

// The raw decoder takes its blocks as writable memory but only reads them.
void* unconst(const std::uint8_t* bytes) {
  return const_cast<std::uint8_t*>(bytes);
}

// Null either when a length is too large or when libwavpack refuses the block. `error` is emptied
// first, so in the former case it holds an empty text and the caller supplies its own reason.
Context openBlock(const std::uint8_t* block, std::size_t length, const std::uint8_t* correction,
                  std::size_t correctionLength, char (&error)[80]) {
  error[0] = '\0';
  // The decoder takes its lengths as signed 32-bit numbers; a larger one would not survive the
  // casts below.
  if (length > INT32_MAX || correctionLength > INT32_MAX) return nullptr;
  return Context(WavpackOpenRawDecoder(
      unconst(block), static_cast<std::int32_t>(length),
      correction != nullptr ? unconst(correction) : nullptr,
      correction != nullptr ? static_cast<std::int32_t>(correctionLength) : 0, 0, error, 0, 0));
}

// The samples decoded a piece at a time, so that a worker's scratch stays
// small whatever a block holds.
constexpr std::uint32_t kPieceSamples = 4096;

// The encoder's output callback: `id` is the vector given when the context was opened for that
// stream, and 1 reports success, 0 failure. It appends, so a second block would land behind the
// first, which isOneBlock then notices by the size.
int blockOut(void* id, void* data, std::int32_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(id);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (count < 0) return 0;
  out->insert(out->end(), bytes, bytes + count);
  return 1;
}

// The hybrid bit rate of the block, from its profile sub-block.
bool hybridBitsOfBlock(const std::uint8_t* block, std::size_t length, std::uint32_t& bits) {
  std::vector<WavpackSubBlock> subBlocks;
  WvBlockHeader header;
  if (parseWavpackHeader(block, length, header) != nullptr ||
      !wavpackSubBlocks(block, length, subBlocks))
    return false;
  // The header's flags go along because the profile's layout depends on the kind of block. A block
  // without a profile gives false, and encode then gives up rather than choose a rate.
  for (const WavpackSubBlock& sub : subBlocks)
    if (sub.kind() == kWvIdHybridProfile)
      return wavpackHybridBits(header.flags, block + sub.dataAt(), sub.dataBytes, bits);
  return false;
}

// Whether `encoded` is exactly one block of `samples` samples.
bool isOneBlock(const std::vector<std::uint8_t>& encoded, std::uint32_t samples) {
  WvBlockHeader header;
  return parseWavpackHeader(encoded.data(), encoded.size(), header) == nullptr &&
         header.bytes == encoded.size() && header.samples == samples;
}

}  // namespace

bool readWavpackStreamInfo(const std::uint8_t* block, std::size_t length,
                           const std::uint8_t* correction, std::size_t correctionLength,
                           WavpackStreamInfo& info, std::string* why) {
  char error[80];
  const Context context = openBlock(block, length, correction, correctionLength, error);
  if (context == nullptr) {
    *why = error[0] != '\0' ? error : "libwavpack cannot open its first block";
    return false;
  }
  WavpackContext* c = context.get();
  info.channels = WavpackGetNumChannels(c);
  info.sampleRate = WavpackGetSampleRate(c);
  info.bitsPerSample = WavpackGetBitsPerSample(c);
  info.bytesPerSample = WavpackGetBytesPerSample(c);
  // Kept as a whole: wavpackSettingsFor picks the compression mode, extra level and noise shaping
  // out of it.
  info.mode = WavpackGetMode(c);
  info.floating = (info.mode & MODE_FLOAT) != 0;
  info.dsd = (WavpackGetQualifyMode(c) & QMODE_DSD_AUDIO) != 0;
  return true;
}

// `out` needs room for 4 * samples bytes and may be partly written when this fails. The arithmetic
// holds for 16-bit stereo, two values to a sample.
const char* decodeWavpackBlock(const std::uint8_t* block, std::size_t length,
                               const std::uint8_t* correction, std::size_t correctionLength,
                               std::uint32_t samples, std::uint8_t* out) {
  char error[80];
  const Context context = openBlock(block, length, correction, correctionLength, error);
  if (context == nullptr) return "a block cannot be decoded";
  std::int32_t piece[2 * kPieceSamples];
  for (std::uint32_t done = 0; done < samples;) {
    // A block of 10000 samples comes out as pieces of 4096, 4096 and 1808.
    const std::uint32_t want = std::min(kPieceSamples, samples - done);
    const std::uint32_t got = WavpackUnpackSamples(context.get(), piece, want);
    if (got != want) return "a block holds fewer samples than its header gives";
    for (std::uint32_t i = 0; i < 2 * got; ++i) {
      // The low 16 bits, low byte first: -2 becomes 0xFFFE and is stored as FE FF.
      const auto value = static_cast<std::uint16_t>(piece[i]);
      out[2 * i] = static_cast<std::uint8_t>(value);
      out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    out += std::size_t{4} * got;
    done += got;
  }
  // The audio CRC is checked once the block's last sample is out.
  if (WavpackGetNumErrors(context.get()) != 0) return "a block's audio CRC is wrong";
  return nullptr;
}

WavpackSettings wavpackSettingsFor(const WavpackStreamInfo& info, std::uint32_t flags,
                                   bool correction) {
  WavpackSettings settings;
  int config = 0;
  if ((info.mode & MODE_FAST) != 0) config |= CONFIG_FAST_FLAG;
  // Looked at before the plain high mode, so that a mode with both bits set gets both encoder
  // flags.
  if ((info.mode & MODE_VERY_HIGH) != 0) {
    config |= CONFIG_HIGH_FLAG | CONFIG_VERY_HIGH_FLAG;
  } else if ((info.mode & MODE_HIGH) != 0) {
    config |= CONFIG_HIGH_FLAG;
  }
  if ((info.mode & MODE_EXTRA) != 0) {
    config |= CONFIG_EXTRA_MODE;
    // The extra level sits in three bits from bit 12 up: 0x3000 gives level 3.
    settings.xmode = (info.mode & MODE_XMODE) >> 12;
  }
  settings.hybrid = (flags & kWvHybrid) != 0;
  if (settings.hybrid) {
    config |= CONFIG_HYBRID_FLAG;
    if ((info.mode & MODE_DNS) != 0) config |= CONFIG_DYNAMIC_SHAPING;
    // Set only for a hybrid stream, so a lossless one never asks for a second output, whatever the
    // caller passed.
    settings.correction = correction;
    if (correction) config |= CONFIG_CREATE_WVC;
  }
  settings.configFlags = config;
  return settings;
}

namespace {

// What the block's own header says of how it was encoded, where the
// encoder is told rather than left to choose: joint stereo turned off
// (which the extra modes choose block by block themselves), and for a
// hybrid block its noise shaping and cross decorrelation.
int blockConfigFlags(const WavpackSettings& settings, std::uint32_t flags) {
  int config = 0;
  // An override bit without the bit that turns the feature on tells the encoder to leave it off;
  // noise shaping below works the same way.
  if ((flags & kWvJointStereo) == 0 && (settings.configFlags & CONFIG_EXTRA_MODE) == 0)
    config |= CONFIG_JOINT_OVERRIDE;
  if (settings.hybrid) {
    if ((flags & kWvHybridShape) == 0) config |= CONFIG_SHAPE_OVERRIDE;
    if ((flags & kWvCrossDecorrelation) != 0) config |= CONFIG_CROSS_DECORR;
  }
  return config;
}

}  // namespace

// Encodes into the member buffers, checks that one block came out, splices it into the original's
// frame and decodes the result to compare it with `pcm`. The outputs count only when null is
// returned. The buffers are shared between calls, so one coder must not serve two threads at once.
const char* WavpackBlockCoder::encode(const WavpackSettings& settings, const std::uint8_t* pcm,
                                      std::uint32_t samples, const std::uint8_t* original,
                                      std::size_t originalLength,
                                      const std::uint8_t* originalCorrection,
                                      std::size_t originalCorrectionLength,
                                      std::vector<std::uint8_t>& block,
                                      std::vector<std::uint8_t>& correction) {
  constexpr const char* kNotEncoded = "a repaired block could not be encoded";
  WavpackConfig config{};
  // The format is fixed at 16-bit stereo, 44100 Hz, whatever the original says, so callers must
  // bring only such streams.
  config.bytes_per_sample = 2;
  config.bits_per_sample = 16;
  config.num_channels = 2;
  config.channel_mask = 3;
  config.sample_rate = 44100;
  // The block size is the whole input, so that the encoder has no cause to split it.
  config.block_samples = static_cast<std::int32_t>(samples);
  WvBlockHeader header;
  if (parseWavpackHeader(original, originalLength, header) != nullptr) return kNotEncoded;
  config.flags = settings.configFlags | blockConfigFlags(settings, header.flags);
  config.xmode = settings.xmode;
  if (settings.hybrid) {
    std::uint32_t bits = 0;
    if (!hybridBitsOfBlock(original, originalLength, bits)) return kNotEncoded;
    // The rate is in 256ths of a bit: 718 gives about 2.80 bits a sample.
    config.bitrate = static_cast<float>(bits) / 256.0f;
  }
  // blockOut only appends, so the previous block's bytes must go first; clearing keeps the memory
  // for reuse.
  encoded_.clear();
  encodedCorrection_.clear();
  buffer_.resize(std::size_t{2} * samples);
  // The cast to 16 bits restores the sign before the value widens to 32: FE FF becomes -2, not
  // 65534.
  for (std::size_t i = 0; i < buffer_.size(); ++i)
    buffer_[i] = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
  {
    // The scope closes the context before its output is looked at. The calls below run in the
    // order libwavpack requires, and the first that fails ends the chain.
    const Context context(WavpackOpenFileOutput(
        blockOut, &encoded_, settings.correction ? &encodedCorrection_ : nullptr));
    WavpackContext* c = context.get();
    if (c == nullptr || !WavpackSetConfiguration64(c, &config, samples, nullptr) ||
        !WavpackPackInit(c) || !WavpackPackSamples(c, buffer_.data(), samples) ||
        !WavpackFlushSamples(c))
      return kNotEncoded;
  }
  // Checked before the splice, which takes the encoder's bytes as a single block standing in for
  // the original.
  if (!isOneBlock(encoded_, samples) ||
      (settings.correction && !isOneBlock(encodedCorrection_, samples)) ||
      !spliceWavpackBlock(original, originalLength, encoded_.data(), encoded_.size(), block))
    return kNotEncoded;
  // Emptied even when no correction is made, so that nothing of an earlier block is left and the
  // decode below gets a length of 0.
  correction.clear();
  if (settings.correction &&
      !spliceWavpackBlock(originalCorrection, originalCorrectionLength, encodedCorrection_.data(),
                          encodedCorrection_.size(), correction))
    return kNotEncoded;
  decoded_.resize(std::size_t{4} * samples);
  // Decodes the spliced blocks rather than the encoder's raw output, so a mistake in the splice is
  // caught as well as one in the encoding.
  if (decodeWavpackBlock(block.data(), block.size(),
                         settings.correction ? correction.data() : nullptr, correction.size(),
                         samples, decoded_.data()) != nullptr ||
      std::memcmp(decoded_.data(), pcm, decoded_.size()) != 0)
    return "a repaired block does not decode to the repaired samples";
  return nullptr;
}
