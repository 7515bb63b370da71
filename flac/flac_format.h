// The parts of a FLAC frame the copy reads and rewrites itself: the CRC-8
// of a frame header, the CRC-16 of a whole frame, the UTF-8-like coded
// frame or sample number, and the header's fields up to that number.
// libFLAC computes all of these but exports none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// STREAMINFO's body, and "fLaC" with a STREAMINFO that is the last block:
// the head that lets a decoder take frames from anywhere in a stream.
inline constexpr std::size_t kStreamInfoBytes = 34;
inline constexpr std::size_t kStreamHeadBytes = 4 + 4 + kStreamInfoBytes;
// Where STREAMINFO's MD5 signature stands in its body.
inline constexpr std::size_t kStreamInfoMd5At = 18;

// Writes that head at `out` (kStreamHeadBytes) around the STREAMINFO body
// `streamInfo`, its signature cleared: a decoder of part of the audio must
// not hold it to the signature of the whole.
void putStreamHead(const std::uint8_t* streamInfo, std::uint8_t* out);

// CRC-8, polynomial x^8 + x^2 + x + 1, initial value 0: the last byte of a
// frame header.
std::uint8_t flacCrc8(const std::uint8_t* bytes, std::size_t length);
// CRC-16, polynomial x^16 + x^15 + x^2 + 1, initial value 0: the last two
// bytes of a frame, big-endian, over everything before them.
std::uint16_t flacCrc16(const std::uint8_t* bytes, std::size_t length);
// The same two, bit by bit as the format describes them, for the tests to
// hold the tables to.
std::uint8_t flacCrc8Plain(const std::uint8_t* bytes, std::size_t length);
std::uint16_t flacCrc16Plain(const std::uint8_t* bytes, std::size_t length);

// The coded number: 1 byte below 2^7, up to 7 bytes for 36 bits. Writes it
// at `out` (room for 7 bytes) and returns its length.
std::size_t putCodedNumber(std::uint64_t number, std::uint8_t* out);
// Reads one from `bytes` (`length` of them); 0 when it is malformed or cut.
std::size_t getCodedNumber(const std::uint8_t* bytes, std::size_t length, std::uint64_t& number);

// What a frame header says up to and including its CRC-8.
struct FlacFrameHeader {
  bool variableBlocksize = false;  // the blocking-strategy bit
  std::uint64_t number = 0;        // frame number, or first sample's number
  std::size_t numberAt = 4;        // where the coded number starts
  std::size_t numberLength = 0;
  std::size_t length = 0;  // the whole header, CRC-8 included
};

// Parses the header at the start of a frame of `length` bytes: its sync
// code, reserved bits, coded number, the block size and sample rate
// bytes its codes call for, and its CRC-8. False when any of it is wrong.
bool parseFrameHeader(const std::uint8_t* frame, std::size_t length, FlacFrameHeader& header);

// Whether `frame` (`length` bytes) is a whole sound frame: a valid header
// carrying `number` under `variableBlocksize`, and a CRC-16 that holds.
bool frameIsIntact(const std::uint8_t* frame, std::size_t length, bool variableBlocksize,
                   std::uint64_t number);

// Gives the frame in `frame` the blocking strategy `variableBlocksize` and
// the number `number`, resizing it where the coded number's length changes,
// and computes its CRC-8 and CRC-16 again. False when its header cannot be
// parsed.
bool renumberFrame(std::vector<std::uint8_t>& frame, bool variableBlocksize, std::uint64_t number);
