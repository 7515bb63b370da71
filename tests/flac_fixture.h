// FLAC files for the tests, made and taken apart with libFLAC: a stream of
// any format with chosen metadata, its metadata blocks as raw bytes, and its
// decoded audio.
#pragma once

#include <FLAC/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/cd_format.h"

struct FlacOptions {
  unsigned channels = kCdChannels, bitsPerSample = kCdBitsPerSample, sampleRate = kCdSampleRate;
  // Fast: the tests make large fixtures, and the level of the input does
  // not matter to what bitmend writes.
  unsigned compressionLevel = 0;
  // The block size; 0 takes the level's.
  unsigned blockSize = 0;
  // Blocks to write after STREAMINFO, in this order; not owned.
  std::vector<FLAC__StreamMetadata*> metadata;
  // Written as a stream that cannot seek back, so STREAMINFO keeps a sample
  // count and MD5 signature of zero.
  bool unknownLength = false;
};

// Fills `out` with the interleaved samples of frames first .. first+count-1.
using FlacSampleSource =
    std::function<void(std::uint64_t first, std::uint32_t count, std::int32_t* out)>;

// The bytes of a FLAC file of `frames` frames.
std::string encodeFlac(const FlacOptions& options, std::uint64_t frames,
                       const FlacSampleSource& samples);

// The samples of a canonical WAVE file's bytes, from byte 44 on.
FlacSampleSource waveSamples(const std::string& wave);

// A canonical WAVE of `frames` silent frames, as bytes.
std::string silentWave(std::uint32_t frames);

struct RawFlacBlock {
  unsigned type;
  bool last;
  std::string body;  // the block after its 4-byte header
  bool operator==(const RawFlacBlock&) const = default;
};

// Where "fLaC" stands: 0, or the length of an ID3v2 tag in front.
std::size_t flacStart(const std::string& file);
// The metadata blocks as they stand in the file; empty if it is malformed.
std::vector<RawFlacBlock> flacBlocks(const std::string& file);
// Where the first frame starts.
std::size_t flacFirstFrame(const std::string& file);

// Where a frame stands in a file, as libFLAC's decoder finds it.
struct FlacFrameSpan {
  std::size_t offset = 0, length = 0;
  std::uint64_t firstSample = 0;
  std::uint32_t blockSize = 0;
};
std::vector<FlacFrameSpan> flacFrames(const std::string& file);

// The same stream with every frame relabelled as a variable-blocksize
// stream writes it: the blocking-strategy bit set and the first sample's
// number, moved on by `firstSample`, in place of the frame number, CRCs
// computed again.
std::string relabelledVariable(const std::string& file, std::uint64_t firstSample = 0);

// STREAMINFO's 36-bit sample count, in place.
void setTotalSamples(std::string& file, std::uint64_t total);

// A CD-audio stream of `samples` silent samples, made by hand: frames of
// `blockSize` (the last shorter), each two CONSTANT subframes, so that an
// hour of it takes a few kilobytes; STREAMINFO gives no sample count and
// no signature.
std::string silentConstantFlac(std::uint64_t samples, std::uint32_t blockSize);

// The file with its metadata blocks replaced by `blocks`, byte for byte,
// the last-block flags set right; for layouts libFLAC's encoder refuses to
// write (no VORBIS_COMMENT, two file icons).
std::string withMetadata(const std::string& file, const std::vector<RawFlacBlock>& blocks);

struct DecodedFlac {
  bool ok = false;  // decoded without error and its MD5 signature matched
  FLAC__StreamMetadata_StreamInfo streamInfo{};
  std::string samples;  // 16-bit little-endian interleaved, as in a WAVE
};
DecodedFlac decodeFlac(const std::string& file);

// Metadata objects for fixtures, owned by the caller
// (FLAC__metadata_object_delete).
FLAC__StreamMetadata* vorbisComment(const std::vector<std::string>& comments);
FLAC__StreamMetadata* picture(const std::string& data);
// A PICTURE block's body for a 32x32 PNG file icon (picture type 1).
std::string fileIconBody(const std::string& data);
// The body of the CUESHEET block `block` as the format lays it out, for
// sheets libFLAC's encoder refuses to write (an index number repeated, no
// lead-out): with withMetadata.
std::string cueSheetBody(const FLAC__StreamMetadata* block);
// The file with its CUESHEET block, which it must have, replaced by
// `block`, written byte for byte by cueSheetBody.
std::string withCueSheet(const std::string& file, const FLAC__StreamMetadata* block);
FLAC__StreamMetadata* cdCueSheet(std::uint64_t frames);
FLAC__StreamMetadata* application(const char (&id)[5], const std::string& data);
FLAC__StreamMetadata* padding(std::uint32_t length);
FLAC__StreamMetadata* seekTable(std::uint64_t frames);
