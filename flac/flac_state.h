// What a FLAC rip brings besides its audio, kept from the load to the write
// so that the copy can be made by frame surgery: the input itself, still
// open, and where its metadata blocks, its frames and any bytes after them
// stand in it. The decoded audio is the AudioImage, laid out as the
// canonical WAVE of the same samples, so the scan, the console report and
// the log cannot tell the two inputs apart.
//
// The run of a rip owns it beside the image and hands it down: the FLAC
// load fills it, writeFlacCopy reads it, and it closes the input when it
// goes.
#pragma once

#include <nettle/md5.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flac/flac_format.h"
#include "flac/flac_io.h"
#include "image/audio_image.h"

// One frame of the input.
struct FlacFrame {
  std::uint64_t offset = 0;  // in the input file
  std::uint32_t length = 0;  // in bytes, header to CRC-16
  std::uint32_t blockSize = 0;
  // Its first sample in the image, counted from the stream's first frame.
  std::uint64_t firstSample = 0;
  // The CRC-16 it ends with, as the load read and checked it: a frame the
  // copy takes from the input or decodes again must still end so, or the
  // file was written since, even where the new frame is well formed.
  std::uint16_t crc = 0;
};

// One metadata block of the input: where its 4-byte header stands, its
// type and the length of its body.
struct FlacBlock {
  std::uint64_t offset = 0;
  unsigned type = 0;
  std::uint32_t length = 0;
};

// The input's signature as it stood after its first `bytes` bytes of
// audio (in the canonical WAVE layout, 4 a frame), taken at the load: the
// copy's signature of the repaired audio takes up from the last one before
// the first repair, and need not hash again what no repair changed.
struct SignatureSnapshot {
  std::uint64_t bytes = 0;
  md5_ctx context{};
};
// At most one each so many bytes: a disc image's 700 MB keep under 200.
inline constexpr std::uint64_t kSignatureSnapshotBytes = std::uint64_t{4} << 20;

struct FlacState {
  // The image was decoded from a FLAC rip, and the copy is to be FLAC.
  bool active = false;
  // The input, open for reading until the copy is written; closed with the
  // state.
  OwnedFd input;
  // What it is read through and its work shared out by: the load's.
  FlacIo io;
  // Where "fLaC" stands: 0, or the length of an ID3v2 tag in front.
  std::uint64_t markerAt = 0;
  std::vector<FlacBlock> blocks;
  // Where the first frame starts: everything before it is copied as it is
  // but for STREAMINFO and SEEKTABLE.
  std::uint64_t framesAt = 0;
  // Bytes after the last frame (an ID3v1 tag, say), copied as they are:
  // [trailerAt, fileEnd).
  std::uint64_t trailerAt = 0;
  std::uint64_t fileEnd = 0;
  // A checksum of the bytes outside the frames as they were read at the
  // load, so that a file changed since then is caught when they are copied.
  std::uint64_t outsideChecksum = 0;
  // The input as the load found it: a copy made while the file was written
  // to is refused, whatever bytes it took.
  FileStamp stamp;
  // The frames' blocking strategy and the number the first frame's header
  // carries (its frame number, or in a variable-blocksize stream its first
  // sample's): a stream cut from a longer one need not start at 0.
  bool variableBlocksize = false;
  std::uint64_t firstNumber = 0;
  // The block size of every frame but the last in a fixed-blocksize stream,
  // from STREAMINFO; 0 where STREAMINFO does not give one.
  std::uint32_t nominalBlockSize = 0;
  // STREAMINFO's body as the load read it: the head of every later decode.
  std::uint8_t streamInfo[kStreamInfoBytes] = {};
  std::vector<FlacFrame> frames;
  // Which frames' samples the image holds: empty when it holds them all (a
  // rip, decoded whole at the load); for a disc image, one flag a frame,
  // set as the frames of each scanned track are decoded into it.
  std::vector<char> held;
  // Ascending; empty where STREAMINFO has no signature.
  std::vector<SignatureSnapshot> signatureSnapshots;
  // For each frame, whether a repair raised one of its samples: the repair
  // record folded in by each copy, which then gives the record's memory
  // back, so that a second copy still knows.
  std::vector<char> repaired;
  // How many frames the last copy encoded again; the rest it copied.
  std::size_t framesEncoded = 0;
};

// The index of the frame of `flac` holding image sample `sample` (which a
// frame holds).
std::size_t frameHolding(const FlacState& flac, std::uint64_t sample);
