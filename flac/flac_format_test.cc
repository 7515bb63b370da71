// The frame format helpers: the CRC tables against the bitwise rule, the
// coded number at every length, and a frame renumbered across lengths.
#include "flac/flac_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/flac_fixture.h"

// Holds the helpers against answers reached another way, on bytes in memory. Coded numbers are
// written, read back, then spoiled so that the reader must refuse them; one encoded frame is
// renumbered and asked each time whether it is still intact. The last test builds headers by hand
// and seals them with flacCrc8, so it leans on the CRC-8 checked in the first: when both fail,
// start there.
TEST(FlacCrc, TablesGiveTheBitwiseRule) {
  std::mt19937 random(17);
  for (std::size_t length : {0u, 1u, 2u, 7u, 64u, 1000u}) {
    std::vector<std::uint8_t> bytes(length);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(flacCrc8(bytes.data(), length), flacCrc8Plain(bytes.data(), length));
    EXPECT_EQ(flacCrc16(bytes.data(), length), flacCrc16Plain(bytes.data(), length));
  }
  // The format's check values for "123456789".
  const std::string check = "123456789";
  const auto* digits = reinterpret_cast<const std::uint8_t*>(check.data());
  EXPECT_EQ(flacCrc8Plain(digits, 9), 0xf4);
  EXPECT_EQ(flacCrc16Plain(digits, 9), 0xfee8);
}

TEST(FlacCodedNumber, EachLengthHoldsItsRangeAndReadsBack) {
  // Each row holds the lowest and highest number of one length. A lead byte of n bytes leaves 7 -
  // n bits and each continuation byte adds 6, so three bytes carry 4 + 12 = 16 bits and end at
  // 65535.
  const struct {
    std::uint64_t number;
    std::size_t length;
  } cases[] = {
      {0, 1},          {127, 1},
      {128, 2},        {2047, 2},
      {2048, 3},       {65535, 3},
      {65536, 4},      {(1u << 21) - 1, 4},
      {1u << 21, 5},   {(1u << 26) - 1, 5},
      {1u << 26, 6},   {(1ull << 31) - 1, 6},
      {1ull << 31, 7}, {(1ull << 36) - 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    std::uint8_t coded[7];
    // Fatal on failure, because the lines below index `coded` by c.length.
    ASSERT_EQ(putCodedNumber(c.number, coded), c.length);
    std::uint64_t back = 0;
    EXPECT_EQ(getCodedNumber(coded, c.length, back), c.length);
    EXPECT_EQ(back, c.number);
    // Cut short, or with a continuation byte broken, it is no number.
    if (c.length > 1) {
      EXPECT_EQ(getCodedNumber(coded, c.length - 1, back), 0u);
      // A continuation byte must start with the bits 10, which 0x00 lacks. A one-byte number is
      // left out because there 0x00 would be the lead, and a valid 0.
      coded[c.length - 1] = 0x00;
      EXPECT_EQ(getCodedNumber(coded, c.length, back), 0u);
    }
  }
  // A continuation byte cannot lead, nor can eight one bits.
  for (const unsigned lead : {0x80u, 0xbfu, 0xffu}) {
    SCOPED_TRACE(lead);
    // Seven well-formed continuation bytes follow, so only the lead can be the cause of a refusal.
    const std::uint8_t bytes[8] = {
        static_cast<std::uint8_t>(lead), 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    std::uint64_t back = 0;
    EXPECT_EQ(getCodedNumber(bytes, sizeof bytes, back), 0u);
  }
}

TEST(FlacFrameHeader, RenumberedFrameIsIntactUnderItsNewNumberOnly) {
  const std::string file = encodeFlac(
      FlacOptions{}, 5000, [](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
        // `i` runs over both channels' interleaved values; the remainder less 1500 keeps them
        // within -1500 to 1500.
        for (std::uint32_t i = 0; i < 2 * count; ++i)
          out[i] = static_cast<std::int32_t>((first * 31 + i * 7) % 3001) - 1500;
      });
  const std::vector<FlacFrameSpan> frames = flacFrames(file);
  ASSERT_GE(frames.size(), 2u);
  const auto* second = reinterpret_cast<const std::uint8_t*>(file.data()) + frames[1].offset;
  EXPECT_TRUE(frameIsIntact(second, frames[1].length, false, 1));
  EXPECT_FALSE(frameIsIntact(second, frames[1].length, false, 2));
  // The right number under the other blocking strategy is refused too.
  EXPECT_FALSE(frameIsIntact(second, frames[1].length, true, 1));

  // Through every length and back to where it started, byte for byte.
  const std::vector<std::uint8_t> original(second, second + frames[1].length);
  std::vector<std::uint8_t> frame = original;
  // The number starts as 1, in one byte; these take two, three, four, five and six, so the frame
  // grows by a byte at each step.
  for (const std::uint64_t number : {200ull, 3000ull, 70000ull, 3'000'000ull, 1ull << 30}) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(renumberFrame(frame, false, number));
    EXPECT_TRUE(frameIsIntact(frame.data(), frame.size(), false, number));
  }
  // 2^35 needs the seventh byte, which only a variable-blocksize stream's sample number may use; a
  // frame number stops at 31 bits.
  ASSERT_TRUE(renumberFrame(frame, true, 1ull << 35));
  EXPECT_TRUE(frameIsIntact(frame.data(), frame.size(), true, 1ull << 35));
  ASSERT_TRUE(renumberFrame(frame, false, 1));
  EXPECT_EQ(frame, original);

  // A bit flipped anywhere fails the header's CRC-8 or the frame's CRC-16.
  for (std::size_t at : {std::size_t{2}, std::size_t{5}, frame.size() / 2, frame.size() - 1}) {
    // Each round starts from the intact frame, so exactly one bit is wrong.
    std::vector<std::uint8_t> flipped = original;
    flipped[at] ^= 0x10;
    EXPECT_FALSE(frameIsIntact(flipped.data(), flipped.size(), false, 1)) << at;
  }
}

// A header is 4 fixed bytes, the coded number, any block size and rate bytes, and the CRC-8. With
// both fields 16-bit that is 4 + 1 + 2 + 2 + 1 = 10.
TEST(FlacFrameHeader, ItsLengthFollowsTheBlockSizeAndSampleRateCodes) {
  // Byte 2 holds the block size code and the sample rate code; byte 3 two
  // channels of 16 bits unless set otherwise.
  const struct {
    const char* what;
    unsigned blockCode, rateCode;
    std::uint8_t byte3;
    std::size_t length;  // 0: refused
  } cases[] = {
      {"the shortest header", 1, 9, 0x18, 6},
      {"an 8-bit block size", 6, 9, 0x18, 7},
      {"a 16-bit block size", 7, 9, 0x18, 8},
      {"a block size from code 8", 8, 9, 0x18, 6},
      {"block size code 0, reserved", 0, 9, 0x18, 0},
      {"a rate from STREAMINFO", 12, 0, 0x18, 6},
      {"a rate in kHz", 12, 12, 0x18, 7},
      {"a rate in Hz", 12, 13, 0x18, 8},
      {"a rate in tens of Hz", 12, 14, 0x18, 8},
      {"both 16-bit", 7, 14, 0x18, 10},
      {"rate code 15", 12, 15, 0x18, 0},
      {"channel code 10, the last", 12, 9, 0xa8, 6},
      {"channel code 11", 12, 9, 0xb8, 0},
      {"byte 3's reserved bit", 12, 9, 0x19, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> frame = {
        0xff, 0xf8, static_cast<std::uint8_t>(c.blockCode << 4 | c.rateCode), c.byte3, 0x05};
    // A refused header still gets six bytes and a correct CRC-8, so its codes alone must cause the
    // refusal.
    const std::size_t length = c.length != 0 ? c.length : 6;
    frame.resize(length - 1, 0x2a);
    frame.push_back(flacCrc8(frame.data(), frame.size()));
    FlacFrameHeader header;
    EXPECT_EQ(parseFrameHeader(frame.data(), frame.size(), header), c.length != 0);
    if (c.length == 0) continue;
    EXPECT_EQ(header.length, c.length);
    EXPECT_EQ(header.number, 5u);
    // One byte short, it is cut.
    EXPECT_FALSE(parseFrameHeader(frame.data(), frame.size() - 1, header));
  }
}
