// What a FLAC rip brings besides its audio, kept from the load to the write
// so that the copy can be made by frame surgery: the input itself, still
// open, where its metadata blocks and frames stand in it, and a checksum of
// each frame's decoded samples that tells the write which frames a repair
// touched. The decoded audio is the AudioImage, laid out as the canonical
// WAVE of the same samples, so the scan, the console report and the log
// cannot tell the two inputs apart.
//
// This is the FLAC subsystem's program-wide state: loadFlacImage fills it,
// writeFlacCopy reads it, releaseFlacState clears it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One frame of the input.
struct FlacFrame {
  std::uint64_t offset = 0;  // in the input file
  std::uint32_t length = 0;  // in bytes, header to CRC-16
  std::uint32_t blockSize = 0;
  std::uint64_t firstSample = 0;
  // flacSampleChecksum of the frame's samples as decoded.
  std::uint64_t checksum = 0;
};

// One metadata block of the input: where its 4-byte header stands, its
// type and the length of its body.
struct FlacBlock {
  std::uint64_t offset = 0;
  unsigned type = 0;
  std::uint32_t length = 0;
};

struct FlacState {
  // The image was decoded from a FLAC rip, and the copy is to be FLAC.
  bool active = false;
  // The input, open for reading until the copy is written; -1 when closed.
  int inputFd = -1;
  // Where "fLaC" stands: 0, or the length of an ID3v2 tag in front.
  std::uint64_t markerAt = 0;
  std::vector<FlacBlock> blocks;
  // Where the first frame starts: everything before it is copied as it is
  // but for STREAMINFO and SEEKTABLE.
  std::uint64_t framesAt = 0;
  // A checksum of the bytes in front of the frames as they were read at the
  // load, so that a file changed since then is caught when they are copied.
  std::uint64_t prefixChecksum = 0;
  // The frames' blocking strategy, from the first frame's header.
  bool variableBlocksize = false;
  std::vector<FlacFrame> frames;
  // How many frames the last copy encoded again; the rest it copied.
  std::size_t framesEncoded = 0;
};

extern FlacState flacState;

// Threads the copy's work is shared among; 0 takes one per CPU this
// process may run on, at most 12. Tests set it to show the bytes do not
// depend on it.
extern unsigned flacWorkers;

// The number of threads flacWorkers stands for.
unsigned flacWorkerCount();

// Closes the input and forgets everything; also what tests call between
// cases.
void releaseFlacState();

// The checksum of a frame's samples as they stand in the image: `count`
// 4-byte sample pairs from `samples`. Two frames that differ in a sample
// differ here but for a chance of 2^-64.
std::uint64_t flacSampleChecksum(const std::uint8_t* samples, std::uint32_t count);
