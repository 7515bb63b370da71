// What a FLAC rip brings besides its audio, kept from the load to the write
// so that the repaired copy carries it over. The decoded audio itself is the
// AudioImage, laid out as the canonical WAVE of the same samples, so the
// scan, the console report and the log cannot tell the two inputs apart.
// This is the image subsystem's FLAC state: loadImage fills it,
// writeFixedCopy reads it, releaseImage clears it.
#pragma once

#include <FLAC/format.h>

#include <cstdint>
#include <memory>
#include <vector>

struct DeleteFlacMetadata {
  void operator()(FLAC__StreamMetadata* block) const;
};
using FlacMetadataBlock = std::unique_ptr<FLAC__StreamMetadata, DeleteFlacMetadata>;

struct FlacSource {
  // The image was decoded from a FLAC rip, and the copy is to be FLAC.
  bool active = false;
  // An ID3v2 tag in front of "fLaC", byte for byte; empty when there is none.
  std::vector<std::uint8_t> id3Tag;
  // The input's metadata blocks other than STREAMINFO, SEEKTABLE and
  // PADDING, in their order.
  std::vector<FlacMetadataBlock> carried;
  // Where among `carried` the input's first SEEKTABLE stood, or -1 when it
  // had none: the copy gets a new one there.
  int seekTableAt = -1;
  // The input's PADDING blocks, as one total; -1 when it had none.
  std::int64_t paddingBytes = -1;
};

extern FlacSource flacSource;

void releaseFlacSource();
