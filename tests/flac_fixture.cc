/*
 * Makes, rewrites and takes apart FLAC streams held in std::string, with libFLAC encoding and
 * decoding through callbacks that treat the string as a file. Callback state lives in small
 * structs on the caller's stack and borrows the input string, so both must last until the codec is
 * finished. The rewriting helpers share one view of the layout: flacStart finds the marker,
 * flacBlocks walks the metadata behind it, and flacFirstFrame adds up those blocks to find the
 * audio. The metadata builders return libFLAC objects that the caller owns and can hand to
 * encodeFlac.
 */
#include "tests/flac_fixture.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "flac/flac_format.h"
#include "flac/flac_load.h"
#include "flac/flac_state.h"
#include "image/audio_image.h"
#include "image/load.h"

namespace {

// A string used as a seekable file. The cursor is separate from the size because the encoder goes
// back at the end to rewrite STREAMINFO, and those bytes must replace old ones instead of being
// appended.
struct Output {
  std::string bytes;
  std::size_t at = 0;
};

FLAC__StreamEncoderWriteStatus writeTo(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                       std::size_t bytes, std::uint32_t, std::uint32_t,
                                       void* context) {
  Output& out = *static_cast<Output*>(context);
  // Grows only when a write passes the end, so a write after a backward seek leaves the bytes
  // behind it intact.
  if (out.at + bytes > out.bytes.size()) out.bytes.resize(out.at + bytes);
  std::memcpy(out.bytes.data() + out.at, buffer, bytes);
  out.at += bytes;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                     void* context) {
  static_cast<Output*>(context)->at = static_cast<std::size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellAt(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                     void* context) {
  *offset = static_cast<Output*>(context)->at;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// State for one decodeFlac call. Neither pointer is owned.
struct Input {
  const std::string* bytes;
  std::size_t at = 0;
  DecodedFlac* result;
  bool failed = false;
};

FLAC__StreamDecoderReadStatus readFrom(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                       std::size_t* bytes, void* context) {
  Input& in = *static_cast<Input*>(context);
  // Near the end this returns fewer bytes than asked for. The next call then gets n == 0, which is
  // how the decoder learns that the stream has ended.
  const std::size_t n = std::min(*bytes, in.bytes->size() - in.at);
  std::memcpy(buffer, in.bytes->data() + in.at, n);
  in.at += n;
  *bytes = n;
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus collect(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const channels[], void* context) {
  Input& in = *static_cast<Input*>(context);
  // The collected samples are stereo pairs of 16 bits, so another channel count aborts. That makes
  // processing return false, and decodeFlac reports ok as false.
  if (frame->header.channels != 2) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  for (std::uint32_t i = 0; i < frame->header.blocksize; ++i) {
    std::uint8_t pair[4];
    // The cast keeps the low 16 bits in two's complement: a sample of -2 is stored as 0xfffe.
    writeLe16(pair, static_cast<std::uint16_t>(channels[0][i]));
    writeLe16(pair + 2, static_cast<std::uint16_t>(channels[1][i]));
    in.result->samples.append(reinterpret_cast<const char*>(pair), 4);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void info(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* context) {
  if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
    static_cast<Input*>(context)->result->streamInfo = block->data.stream_info;
}

// libFLAC can resynchronise after an error and go on to the end of the stream, so the error has to
// be remembered here to reach the result.
void failed(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
  static_cast<Input*>(context)->failed = true;
}

// Reads a big-endian 24-bit number. The casts to uint8_t stop a byte of 0x80 or more from
// sign-extending into the higher bits. The caller makes sure that three bytes exist at the offset.
std::uint32_t be24(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at]) << 16 |
                                    static_cast<std::uint8_t>(s[at + 1]) << 8 |
                                    static_cast<std::uint8_t>(s[at + 2]));
}

// Running state of flacFrames: at is how far the decoder has read, while frameAt and samples tell
// where the next frame begins, in bytes and in samples.
struct Spans {
  const std::string* bytes = nullptr;
  std::size_t at = 0;
  std::size_t frameAt = 0;
  std::uint64_t samples = 0;
  std::vector<FlacFrameSpan> frames;
};

FLAC__StreamDecoderReadStatus readSpans(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        std::size_t* bytes, void* context) {
  Spans& in = *static_cast<Spans*>(context);
  const std::size_t n = std::min(*bytes, in.bytes->size() - in.at);
  std::memcpy(buffer, in.bytes->data() + in.at, n);
  in.at += n;
  *bytes = n;
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// FLAC__stream_decoder_get_decode_position needs this callback. It reports the read offset, which
// runs ahead of the decoded frame; libFLAC subtracts what it has buffered but not yet used.
FLAC__StreamDecoderTellStatus tellSpans(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                        void* context) {
  *offset = static_cast<Spans*>(context)->at;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus noteSpan(const FLAC__StreamDecoder* decoder,
                                        const FLAC__Frame* frame, const FLAC__int32* const[],
                                        void* context) {
  Spans& in = *static_cast<Spans*>(context);
  FLAC__uint64 end = 0;
  FLAC__stream_decoder_get_decode_position(decoder, &end);
  // The decode position is now just past this frame, so the length is its distance from the
  // previous end. With frameAt 42 and an end of 58 the span is 16 bytes at 42, and the next frame
  // starts at 58.
  in.frames.push_back({in.frameAt, static_cast<std::size_t>(end) - in.frameAt, in.samples,
                       frame->header.blocksize});
  in.frameAt = static_cast<std::size_t>(end);
  in.samples += frame->header.blocksize;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to start without an error callback, so one is given even though errors are not
// recorded here.
void ignoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

}  // namespace

// Locates the frames by decoding the whole file and noting the position after each one. The first
// start comes from flacFirstFrame, as the decoder reports only where frames end.
std::vector<FlacFrameSpan> flacFrames(const std::string& file) {
  Spans in;
  in.bytes = &file;
  in.frameAt = flacFirstFrame(file);
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  FLAC__stream_decoder_init_stream(decoder, readSpans, nullptr, tellSpans, nullptr, nullptr,
                                   noteSpan, nullptr, ignoreError, &in);
  FLAC__stream_decoder_process_until_end_of_stream(decoder);
  FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  return in.frames;
}

// Overwrites the 36-bit sample count in STREAMINFO, which must be the first block. Higher bits of
// total are dropped.
void setTotalSamples(std::string& file, std::uint64_t total) {
  const std::size_t at = flacStart(file) + 4 + 4 + 13;  // after "fLaC", the header, 13 bytes
  // The upper half of this byte holds the low bits of the sample size and must survive. A total of
  // 2^32 + 1 puts 1 in the lower half and 00 00 00 01 in the next four bytes.
  file[at] = static_cast<char>((file[at] & 0xf0) | ((total >> 32) & 0x0f));
  for (unsigned i = 0; i < 4; ++i) file[at + 1 + i] = static_cast<char>(total >> (24 - 8 * i));
}

// Writes the stream by hand, without the encoder, at a few bytes a frame, so even a very long
// stream stays small. blockSize must be nonzero, or the loop makes no progress, and must fit the
// 16-bit STREAMINFO fields. 10,000 samples in blocks of 4,096 give frames of 4,096, 4,096 and
// 1,808.
std::string silentConstantFlac(std::uint64_t samples, std::uint32_t blockSize) {
  // "fLaC", then STREAMINFO as the last block: the block sizes, frame
  // sizes unknown, 44,100 Hz, 2 channels, 16 bits, no count, no signature.
  std::string file = "fLaC";
  // 0x80 marks the last block, of type 0, and 0x22 is its length of 34 bytes. The explicit count
  // is needed because the literal contains zero bytes.
  file += std::string("\x80\0\0\x22", 4);
  file += static_cast<char>(blockSize >> 8);
  file += static_cast<char>(blockSize);
  file += static_cast<char>(blockSize >> 8);
  file += static_cast<char>(blockSize);
  file += std::string(6, '\0');
  // Packed bits: 0x0ac44 is 44,100 in 20 bits, then 001 for two channels less one, 01111 for 16
  // bits less one, and the top four bits of the sample count.
  file += std::string("\x0a\xc4\x42\xf0", 4);
  file += std::string(4 + 16, '\0');
  for (std::uint64_t number = 0, done = 0; done < samples; ++number) {
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(blockSize, samples - done));
    // Sync code, fixed blocksize; the block size (less one) in 16 bits
    // after the number, 44,100 Hz; two independent channels of 16 bits.
    std::uint8_t frame[32] = {0xff, 0xf8, 0x79, 0x18};
    // A coded number takes at most 7 bytes in FLAC, so the longest frame here is 22 bytes and fits
    // the buffer.
    std::size_t length = 4 + putCodedNumber(number, frame + 4);
    frame[length++] = static_cast<std::uint8_t>((count - 1) >> 8);
    frame[length++] = static_cast<std::uint8_t>(count - 1);
    // The CRC-8 covers the header bytes before it, so it has to come after the number and the
    // block size.
    frame[length] = flacCrc8(frame, length);
    ++length;
    // Each channel: a CONSTANT subframe of the value 0.
    for (int channel = 0; channel < 2; ++channel) {
      // One subframe header byte, then the 16-bit constant.
      frame[length++] = 0;
      frame[length++] = 0;
      frame[length++] = 0;
    }
    // Covers the whole frame so far, CRC-8 included, and is stored high byte first.
    const std::uint16_t crc = flacCrc16(frame, length);
    frame[length++] = static_cast<std::uint8_t>(crc >> 8);
    frame[length++] = static_cast<std::uint8_t>(crc);
    file.append(reinterpret_cast<const char*>(frame), length);
    done += count;
  }
  return file;
}

// Copies everything before the first frame unchanged, then each frame renumbered by its first
// sample. With firstSample 1,000, frames that began at samples 0 and 4,096 are numbered 1,000 and
// 5,096.
std::string relabelledVariable(const std::string& file, std::uint64_t firstSample) {
  std::string out = file.substr(0, flacFirstFrame(file));
  for (const FlacFrameSpan& span : flacFrames(file)) {
    // Works on a copy and appends whatever length results, since a larger number can need more
    // bytes in its coded form.
    std::vector<std::uint8_t> frame(
        file.begin() + static_cast<std::ptrdiff_t>(span.offset),
        file.begin() + static_cast<std::ptrdiff_t>(span.offset + span.length));
    if (!renumberFrame(frame, true, firstSample + span.firstSample))
      throw std::runtime_error("a fixture frame cannot be relabelled");
    out.append(frame.begin(), frame.end());
  }
  return out;
}

// Swaps the whole metadata section and keeps any leading ID3 tag and all the audio. Blocks are
// written in the given order, so STREAMINFO has to be first, and each body must fit a 24-bit
// length.
std::string withMetadata(const std::string& file, const std::vector<RawFlacBlock>& blocks) {
  std::string out = file.substr(0, flacStart(file)) + "fLaC";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t length = blocks[i].body.size();
    // The last-block flag comes from the position in the list, not from the block's own field, so
    // blocks can be added or reordered freely. Types 0, 4 and 1 become 00, 04 and 81.
    out += static_cast<char>(blocks[i].type | (i + 1 == blocks.size() ? 0x80u : 0u));
    out += static_cast<char>(length >> 16);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length);
    out += blocks[i].body;
  }
  return out + file.substr(flacFirstFrame(file));
}

// Serialises a cue sheet in FLAC's big-endian layout: 396 bytes, plus 36 for each track and 12 for
// each index. The sheet from cdCueSheet, with two tracks and one index, takes 396 + 72 + 12 = 480
// bytes.
std::string cueSheetBody(const FLAC__StreamMetadata* block) {
  const FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
  std::string body;
  const auto be = [&body](std::uint64_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) body += static_cast<char>(v >> shift);
  };
  // A fixed-width field: the counted append also copies the zero bytes after a shorter number.
  body.append(sheet.media_catalog_number, 128);
  be(sheet.lead_in, 8);
  body += static_cast<char>(sheet.is_cd ? 0x80 : 0);
  body.append(258, '\0');
  be(sheet.num_tracks, 1);
  for (std::uint32_t t = 0; t < sheet.num_tracks; ++t) {
    const FLAC__StreamMetadata_CueSheet_Track& track = sheet.tracks[t];
    be(track.offset, 8);
    be(track.number, 1);
    body.append(track.isrc, 12);
    body += static_cast<char>((track.type ? 0x80 : 0) | (track.pre_emphasis ? 0x40 : 0));
    body.append(13, '\0');
    be(track.num_indices, 1);
    for (unsigned i = 0; i < track.num_indices; ++i) {
      be(track.indices[i].offset, 8);
      be(track.indices[i].number, 1);
      body.append(3, '\0');
    }
  }
  return body;
}

// Puts the sheet in at byte level, so it does not go through the legality check that libFLAC's
// encoder makes on cue sheets. The file must already have a CUESHEET block; the caller keeps
// ownership of the given one.
std::string withCueSheet(const std::string& file, const FLAC__StreamMetadata* block) {
  std::vector<RawFlacBlock> blocks = flacBlocks(file);
  bool replaced = false;
  for (RawFlacBlock& raw : blocks) {
    if (raw.type != FLAC__METADATA_TYPE_CUESHEET) continue;
    raw.body = cueSheetBody(block);
    replaced = true;
  }
  if (!replaced) throw std::runtime_error("the fixture has no CUESHEET block to replace");
  return withMetadata(file, blocks);
}

// Builds the body of a PICTURE block. The fields before the data take 45 bytes, and the dimensions
// are fixed at 32 whatever the data holds.
std::string fileIconBody(const std::string& data) {
  std::string body;
  auto be32 = [&body](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>(v >> shift);
  };
  const std::string mime = "image/png", description = "icon";
  be32(1);  // a 32x32 PNG file icon
  be32(static_cast<std::uint32_t>(mime.size()));
  body += mime;
  be32(static_cast<std::uint32_t>(description.size()));
  body += description;
  be32(32);
  be32(32);
  be32(32);
  be32(0);
  be32(static_cast<std::uint32_t>(data.size()));
  return body + data;
}

// Pulls samples from the source chunk by chunk and returns the finished stream. The metadata
// objects are borrowed: they must live until the encoder is finished, and the caller still has to
// delete them.
std::string encodeFlac(const FlacOptions& options, std::uint64_t frames,
                       const FlacSampleSource& samples) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, options.channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder, options.bitsPerSample);
  FLAC__stream_encoder_set_sample_rate(encoder, options.sampleRate);
  FLAC__stream_encoder_set_compression_level(encoder, options.compressionLevel);
  if (options.blockSize != 0) FLAC__stream_encoder_set_blocksize(encoder, options.blockSize);
  // At 44,100 Hz libFLAC keeps to the streamable subset, which ends at
  // blocks of 4,608; larger ones make a valid stream outside it.
  if (options.blockSize > 4608) FLAC__stream_encoder_set_streamable_subset(encoder, false);
  if (!options.unknownLength) FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
  // libFLAC takes a mutable array of pointers and options is const, so the pointers are copied,
  // but not the blocks.
  std::vector<FLAC__StreamMetadata*> metadata = options.metadata;
  FLAC__stream_encoder_set_metadata(encoder, metadata.data(),
                                    static_cast<std::uint32_t>(metadata.size()));
  Output out;
  // Without seek and tell the encoder cannot go back to STREAMINFO, so the sample count stays
  // unknown. The two go together, as libFLAC rejects a seek callback without a tell callback.
  if (FLAC__stream_encoder_init_stream(encoder, writeTo, options.unknownLength ? nullptr : seekTo,
                                       options.unknownLength ? nullptr : tellAt, nullptr,
                                       &out) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    throw std::runtime_error("the fixture encoder does not start");
  std::vector<std::int32_t> chunk;
  constexpr std::uint32_t kChunk = 4096;
  // The chunk size only sets how samples are fed in and is independent of the FLAC block size.
  // 5,000 frames arrive as 4,096 and then 904.
  for (std::uint64_t first = 0; first < frames; first += kChunk) {
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, frames - first));
    chunk.resize(std::size_t{count} * options.channels);
    samples(first, count, chunk.data());
    FLAC__stream_encoder_process_interleaved(encoder, chunk.data(), count);
  }
  // Finishing encodes the last partial block and rewrites STREAMINFO where seeking is possible, so
  // the bytes are complete only after this call.
  const bool finished = FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  if (!finished) throw std::runtime_error("the fixture encoder failed");
  return out.bytes;
}

// The returned source keeps a reference to wave, so the string must outlive it and must not be a
// temporary. Each stereo frame is 4 bytes, so frame 4,096 lies 16,384 bytes past kSampleBase. The
// range is not checked.
FlacSampleSource waveSamples(const std::string& wave) {
  return [&wave](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(wave.data()) + kSampleBase + 4 * first;
    for (std::uint32_t i = 0; i < 2 * count; ++i)
      out[i] = static_cast<std::int16_t>(readLe16(in + 2 * i));
  };
}

// The data size is computed in 32 bits, so frames must stay below 2^30. One second, 44,100 frames,
// is 176,400 bytes of data.
std::string silentWave(std::uint32_t frames) {
  std::string wave(kCanonicalHeaderBytes + std::size_t{4} * frames, '\0');
  writeCanonicalHeader(reinterpret_cast<std::uint8_t*>(wave.data()), 4 * frames);
  return wave;
}

// Returns the offset just past a leading ID3v2 tag, or 0 without one. The tag size has 7 bits in
// each byte: 00 00 02 01 is 2 * 128 + 1 = 257, so the stream starts at 267, or at 277 when the
// flag for a 10-byte footer is set.
std::size_t flacStart(const std::string& file) {
  if (file.compare(0, 3, "ID3") != 0 || file.size() < 10) return 0;
  std::size_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) size = size << 7 | static_cast<std::uint8_t>(file[i]);
  return 10 + size + ((static_cast<std::uint8_t>(file[5]) & 0x10) ? 10 : 0);
}

// Copies out each metadata block up to the one flagged last. A missing marker or a block that runs
// past the end gives an empty list, not the blocks read so far.
std::vector<RawFlacBlock> flacBlocks(const std::string& file) {
  std::vector<RawFlacBlock> blocks;
  std::size_t at = flacStart(file);
  if (file.compare(at, 4, "fLaC") != 0) return {};
  at += 4;
  for (bool last = false; !last;) {
    if (at + 4 > file.size()) return {};
    const auto header = static_cast<std::uint8_t>(file[at]);
    const std::uint32_t length = be24(file, at + 1);
    if (at + 4 + length > file.size()) return {};
    last = (header & 0x80) != 0;
    blocks.push_back({header & 0x7fu, last, file.substr(at + 4, length)});
    at += 4 + length;
  }
  return blocks;
}

// A lone 34-byte STREAMINFO with no tag puts the first frame at 4 + 4 + 34 = 42. If flacBlocks
// returns nothing, the result is just the offset four bytes past the start.
std::size_t flacFirstFrame(const std::string& file) {
  std::size_t at = flacStart(file) + 4;
  for (const RawFlacBlock& block : flacBlocks(file)) at += 4 + block.body.size();
  return at;
}

// ok needs three things: processing reached the end, the MD5 check passed, and no error was
// reported on the way. When ok is false, samples may still hold what was decoded before the
// failure.
DecodedFlac decodeFlac(const std::string& file) {
  DecodedFlac result;
  Input in{&file, 0, &result};
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  FLAC__stream_decoder_init_stream(decoder, readFrom, nullptr, nullptr, nullptr, nullptr, collect,
                                   info, failed, &in);
  const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder);
  // The MD5 comparison happens in finish, so its result has to be taken before the decoder is
  // deleted.
  const bool md5 = FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  result.ok = processed && md5 && !in.failed;
  return result;
}

FLAC__StreamMetadata* vorbisComment(const std::vector<std::string>& comments) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  for (const std::string& text : comments) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    entry.length = static_cast<FLAC__uint32>(text.size());
    // The entry only borrows the text. Copying on append gives the block its own bytes, which
    // libFLAC can free with it.
    entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()));
    FLAC__metadata_object_vorbiscomment_append_comment(block, entry, /*copy=*/true);
  }
  return block;
}

FLAC__StreamMetadata* picture(const std::string& data) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
  block->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
  FLAC__metadata_object_picture_set_mime_type(block, const_cast<char*>("image/png"), true);
  FLAC__metadata_object_picture_set_description(
      block, reinterpret_cast<FLAC__byte*>(const_cast<char*>("Front")), true);
  // Nominal values that are not read from data, which need not be a real image.
  block->data.picture.width = 600;
  block->data.picture.height = 600;
  block->data.picture.depth = 24;
  FLAC__metadata_object_picture_set_data(
      block, reinterpret_cast<FLAC__byte*>(const_cast<char*>(data.data())),
      static_cast<FLAC__uint32>(data.size()), true);
  return block;
}

// Builds a sheet with one audio track and a lead-out. The lead-out offset is rounded down to a
// whole sector: 10,000 frames give 17 * 588 = 9,996.
FLAC__StreamMetadata* cdCueSheet(std::uint64_t frames) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
  FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
  std::strcpy(sheet.media_catalog_number, "1234567890123");
  sheet.lead_in = 88200;
  sheet.is_cd = true;
  // A CD sheet's offsets are whole CD sectors of 588 frames.
  FLAC__metadata_object_cuesheet_insert_blank_track(block, 0);
  // Inserting can move the track array, so tracks are reached through sheet.tracks afterwards and
  // not through pointers taken earlier.
  FLAC__metadata_object_cuesheet_insert_blank_track(block, 1);
  sheet.tracks[0].number = 1;
  sheet.tracks[0].offset = 0;
  // Twelve characters and the terminating zero.
  std::memcpy(sheet.tracks[0].isrc, "XXA000000001", 13);
  FLAC__metadata_object_cuesheet_track_insert_blank_index(block, 0, 0);
  sheet.tracks[0].indices[0].number = 1;
  sheet.tracks[1].number = 170;  // the lead-out
  sheet.tracks[1].offset = frames / 588 * 588;
  return block;
}

// The array reference makes the compiler insist on a four-character literal; its terminating zero
// is not copied.
FLAC__StreamMetadata* application(const char (&id)[5], const std::string& data) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
  std::memcpy(block->data.application.id, id, 4);
  FLAC__metadata_object_application_set_data(
      block, reinterpret_cast<FLAC__byte*>(const_cast<char*>(data.data())),
      static_cast<std::uint32_t>(data.size()), true);
  return block;
}

// Only the length matters, since the encoder writes the zero bytes itself.
FLAC__StreamMetadata* padding(std::uint32_t length) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
  block->length = length;
  return block;
}

// Makes a template with a point every 44,100 samples: for 100,000 frames, at 0, 44,100 and 88,200.
// The encoder fills in the byte offsets as it encodes and must seek back to store them. Sorting
// with compaction removes duplicate points.
FLAC__StreamMetadata* seekTable(std::uint64_t frames) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
  FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(block, 44100, frames);
  FLAC__metadata_object_seektable_template_sort(block, true);
  return block;
}
