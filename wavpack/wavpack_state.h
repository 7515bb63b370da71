// What a WavPack rip brings besides its audio, kept from the load to the
// write so that the copy can be made block by block: the input (and its
// correction file, for a hybrid rip), still open, and where each block
// and the bytes after the last stand in them. The decoded audio is the
// AudioImage, laid out as the canonical WAVE of the same samples, so the
// scan, the console report and the log cannot tell the inputs apart.
//
// The run of a rip owns it beside the image and hands it down: the load
// fills it, writeWavpackCopy reads it, and it closes the inputs when it
// goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flac/flac_io.h"
#include "image/audio_image.h"
#include "wavpack/block_coder.h"

// A stretch of one input file, with the checksum of its bytes as the load
// read them, so that a file changed since is caught when they are copied.
struct WavpackBytes {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint64_t checksum = 0;
};

// One block of the input, with its correction block where there is one.
struct WavpackBlock {
  WavpackBytes main;
  WavpackBytes correction;  // length 0 without one
  // Its first sample in the image, and how many it holds (0 for a block of
  // metadata alone, such as the one that carries the MD5 signature).
  std::uint64_t firstSample = 0;
  std::uint32_t samples = 0;
  // It holds the stream's MD5 sub-block.
  bool md5 = false;
};

struct WavpackState {
  // The image was decoded from a WavPack rip, and the copy is to be one.
  bool active = false;
  // The inputs, open for reading until the copy is written; closed with
  // the state. `correction` is open only for a hybrid rip.
  OwnedFd input;
  OwnedFd correction;
  // What they are read through and their work shared out by: the load's.
  FlacIo io;
  std::vector<WavpackBlock> blocks;
  // The bytes after the last block of each file (tags, say), copied as
  // they are.
  WavpackBytes trailer;
  WavpackBytes correctionTrailer;
  // How the repaired blocks are encoded again.
  WavpackSettings settings;
  // Which blocks' samples the image holds: empty when it holds them all (a
  // rip, decoded whole at the load); for a disc image, one flag a block,
  // set as the blocks of each scanned track are decoded into it.
  std::vector<char> held;
  // For each block, whether a repair raised one of its samples: the repair
  // record folded in by each copy, which then gives the record's memory
  // back, so that a second copy still knows.
  std::vector<char> repaired;
  // How many blocks the last copy encoded again; the rest it copied.
  std::size_t blocksEncoded = 0;

  bool hybrid() const { return settings.correction; }
};

// The index of the block of `state` holding image sample `sample` (which a
// block holds).
std::size_t blockHolding(const WavpackState& state, std::uint64_t sample);

// The FNV-1a checksum of a stretch of bytes: its start, and a step over
// `length` more.
inline constexpr std::uint64_t kWavpackChecksumStart = 0xcbf29ce484222325u;
std::uint64_t wavpackChecksumStep(std::uint64_t h, const std::uint8_t* bytes, std::size_t length);
