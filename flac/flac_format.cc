// FLAC frame headers and checksums, as the format lays them out. The CRC
// tables are built once at compile time from the bitwise rule, which stays
// beside them for the tests.
#include "flac/flac_format.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint8_t kCrc8Polynomial = 0x07;
constexpr std::uint16_t kCrc16Polynomial = 0x8005;

constexpr std::array<std::uint8_t, 256> makeCrc8Table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? (crc << 1) ^ kCrc8Polynomial : crc << 1;
    table[i] = static_cast<std::uint8_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? (crc << 1) ^ kCrc16Polynomial : crc << 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kCrc8Table = makeCrc8Table();
constexpr std::array<std::uint16_t, 256> kCrc16Table = makeCrc16Table();

// Extra header bytes after the coded number that the block size code
// (high nibble of byte 2) and the sample rate code (its low nibble) call for.
std::size_t blockSizeBytes(unsigned code) {
  return code == 6 ? 1 : code == 7 ? 2 : 0;
}
std::size_t sampleRateBytes(unsigned code) {
  return code == 12 ? 1 : (code == 13 || code == 14) ? 2 : 0;
}

}  // namespace

void putStreamHead(const std::uint8_t* streamInfo, std::uint8_t* out) {
  const std::uint8_t start[8] = {'f', 'L', 'a', 'C', 0x80, 0, 0, kStreamInfoBytes};
  std::memcpy(out, start, sizeof start);
  std::memcpy(out + sizeof start, streamInfo, kStreamInfoBytes);
  std::memset(out + sizeof start + kStreamInfoMd5At, 0, 16);
}

std::uint8_t flacCrc8(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) crc = kCrc8Table[crc ^ bytes[i]];
  return crc;
}

std::uint16_t flacCrc16(const std::uint8_t* bytes, std::size_t length) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < length; ++i)
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[(crc >> 8) ^ bytes[i]]);
  return crc;
}

std::uint8_t flacCrc8Plain(const std::uint8_t* bytes, std::size_t length) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? (crc << 1) ^ kCrc8Polynomial : crc << 1;
    crc &= 0xff;
  }
  return static_cast<std::uint8_t>(crc);
}

std::uint16_t flacCrc16Plain(const std::uint8_t* bytes, std::size_t length) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= static_cast<unsigned>(bytes[i]) << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? (crc << 1) ^ kCrc16Polynomial : crc << 1;
    crc &= 0xffff;
  }
  return static_cast<std::uint16_t>(crc);
}

std::size_t putCodedNumber(std::uint64_t number, std::uint8_t* out) {
  if (number < 0x80) {
    out[0] = static_cast<std::uint8_t>(number);
    return 1;
  }
  // n bytes carry 5n + 1 bits: a lead byte of n one bits, a zero and
  // 7 - n bits, then n - 1 bytes of 10xxxxxx.
  std::size_t n = 2;
  while (n < 7 && number >> (5 * n + 1) != 0) ++n;
  for (std::size_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<std::uint8_t>(0x80 | (number & 0x3f));
    number >>= 6;
  }
  const unsigned lead = (0xff00u >> n) & 0xff;
  out[0] = static_cast<std::uint8_t>(lead | number);
  return n;
}

std::size_t getCodedNumber(const std::uint8_t* bytes, std::size_t length, std::uint64_t& number) {
  if (length == 0) return 0;
  const unsigned lead = bytes[0];
  if (lead < 0x80) {
    number = lead;
    return 1;
  }
  std::size_t n = 0;
  while (n < 8 && (lead & (0x80u >> n))) ++n;
  if (n < 2 || n > 7 || n > length) return 0;
  std::uint64_t value = lead & (0x7fu >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((bytes[i] & 0xc0) != 0x80) return 0;
    value = value << 6 | (bytes[i] & 0x3f);
  }
  number = value;
  return n;
}

bool parseFrameHeader(const std::uint8_t* frame, std::size_t length, FlacFrameHeader& header) {
  // Sync code 0xfff8 with its reserved bit clear, then the blocking bit.
  if (length < 6 || frame[0] != 0xff || (frame[1] & 0xfe) != 0xf8) return false;
  const unsigned blockCode = frame[2] >> 4, rateCode = frame[2] & 0x0f;
  // Block size code 0 and sample rate code 15 are reserved or invalid, as
  // are the reserved bit of byte 3 and channel codes past 10.
  if (blockCode == 0 || rateCode == 15 || (frame[3] & 0x01) || (frame[3] >> 4) > 10) return false;
  header.variableBlocksize = (frame[1] & 0x01) != 0;
  header.numberAt = 4;
  header.numberLength = getCodedNumber(frame + 4, length - 4, header.number);
  if (header.numberLength == 0) return false;
  // A fixed-blocksize frame number has at most 31 bits (6 bytes).
  if (!header.variableBlocksize && header.numberLength > 6) return false;
  header.length =
      4 + header.numberLength + blockSizeBytes(blockCode) + sampleRateBytes(rateCode) + 1;
  if (header.length > length) return false;
  return flacCrc8(frame, header.length - 1) == frame[header.length - 1];
}

bool frameIsIntact(const std::uint8_t* frame, std::size_t length, bool variableBlocksize,
                   std::uint64_t number) {
  FlacFrameHeader header;
  if (!parseFrameHeader(frame, length, header) || header.variableBlocksize != variableBlocksize ||
      header.number != number || length < header.length + 2)
    return false;
  const std::uint16_t stored =
      static_cast<std::uint16_t>(frame[length - 2] << 8 | frame[length - 1]);
  return flacCrc16(frame, length - 2) == stored;
}

bool renumberFrame(std::vector<std::uint8_t>& frame, bool variableBlocksize, std::uint64_t number) {
  FlacFrameHeader header;
  if (!parseFrameHeader(frame.data(), frame.size(), header) || frame.size() < header.length + 2)
    return false;
  std::uint8_t coded[7];
  const std::size_t codedLength = putCodedNumber(number, coded);
  const auto at = frame.begin() + static_cast<std::ptrdiff_t>(header.numberAt);
  frame.erase(at, at + static_cast<std::ptrdiff_t>(header.numberLength));
  frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(header.numberAt), coded,
               coded + codedLength);
  frame[1] = static_cast<std::uint8_t>(0xf8 | (variableBlocksize ? 1 : 0));
  const std::size_t headerLength = header.length - header.numberLength + codedLength;
  frame[headerLength - 1] = flacCrc8(frame.data(), headerLength - 1);
  const std::uint16_t crc = flacCrc16(frame.data(), frame.size() - 2);
  frame[frame.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
  frame[frame.size() - 1] = static_cast<std::uint8_t>(crc);
  return true;
}
