// The block layout read and written by hand, against what the wavpack tool
// and libwavpack make of the same blocks.
#include "wavpack/wavpack_format.h"

#include <gtest/gtest.h>
#include <wavpack/wavpack.h>

#include <string>
#include <vector>

#include "image/audio_image.h"
#include "tests/run_binary.h"
#include "tests/wavpack_fixture.h"
#include "tools/demo_rip.h"

namespace {

std::uint8_t* bytes(std::string& s) {
  return reinterpret_cast<std::uint8_t*>(s.data());
}

// Two seconds of the demo recording, encoded with `options`: its blocks.
std::vector<std::string> encodedBlocks(const std::vector<std::string>& options,
                                       bool correction = false) {
  TempDir dir("wavpack-format");
  writeWave((dir / "a.wav").string(), synthesizeRecording(2 * 44100));
  EXPECT_TRUE(wavpackEncode(dir.path(), "a.wav", "a.wv", options));
  const std::string file = readFile(dir / (correction ? "a.wvc" : "a.wv"));
  std::vector<std::string> blocks;
  for (const FixtureBlock& block : wavpackBlocks(file))
    blocks.push_back(file.substr(block.offset, block.length));
  return blocks;
}

}  // namespace

TEST(WavpackHeader, TotalAndIndexRoundTripThroughTheirTwoParts) {
  std::string block = encodedBlocks({}).at(0);
  for (const std::uint64_t value :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xfffffffe}, std::uint64_t{0xffffffff},
        std::uint64_t{0x100000000}, std::uint64_t{0xfe45678901}}) {
    SCOPED_TRACE(value);
    setWavpackTotal(bytes(block), true, value);
    setWavpackIndex(bytes(block), value);
    WvBlockHeader header;
    ASSERT_EQ(parseWavpackHeader(bytes(block), block.size(), header), nullptr);
    EXPECT_TRUE(header.totalKnown);
    EXPECT_EQ(header.total, value);
    EXPECT_EQ(header.index, value);
  }
  setWavpackTotal(bytes(block), false, 0);
  WvBlockHeader header;
  ASSERT_EQ(parseWavpackHeader(bytes(block), block.size(), header), nullptr);
  EXPECT_FALSE(header.totalKnown);
  EXPECT_EQ(header.index, std::uint64_t{0xfe45678901});
}

TEST(WavpackHeader, NoHeaderIsTakenWhereTheFormatAllowsNone) {
  const std::string good = encodedBlocks({}).at(0);
  struct Bad {
    std::size_t at;
    char value;
    const char* why;
  };
  for (const Bad& bad :
       {Bad{0, 'W', "not wvpk"}, Bad{4, '\x01', "odd size"}, Bad{6, '\x10', "a size of 1 MiB"},
        Bad{8, '\x01', "version 0x401"}, Bad{8, '\x11', "version 0x411"}}) {
    SCOPED_TRACE(bad.why);
    std::string block = good;
    block[bad.at] = bad.value;
    WvBlockHeader header;
    EXPECT_NE(parseWavpackHeader(bytes(block), block.size(), header), nullptr);
    EXPECT_FALSE(looksLikeWavpackHeader(bytes(block), block.size()));
  }
  std::string shortBlock = good.substr(0, kWavpackHeaderBytes - 1);
  WvBlockHeader header;
  EXPECT_NE(parseWavpackHeader(bytes(shortBlock), shortBlock.size(), header), nullptr);
}

// The header alone, 32 bytes, with the sizes and versions at either end of
// what the format allows.
TEST(WavpackHeader, TheFormatsBoundsAreTakenAndNothingPast) {
  const std::string good = encodedBlocks({}).at(0).substr(0, kWavpackHeaderBytes);
  struct Edge {
    std::size_t at;
    std::uint32_t value;
    bool taken;
    const char* why;
  };
  for (const Edge& edge : {Edge{4, 24, true, "the size of a header alone"},
                           Edge{4, 22, false, "a size short of the header"},
                           Edge{4, kWavpackMostChunkBytes - 2, true, "the largest size"},
                           Edge{4, kWavpackMostChunkBytes, false, "a size of 1 MiB"},
                           Edge{8, kWavpackFirstVersion, true, "the first version"},
                           Edge{8, kWavpackLastVersion, true, "the last version"}}) {
    SCOPED_TRACE(edge.why);
    std::string header = good;
    for (std::size_t i = 0; i < (edge.at == 8 ? 2u : 4u); ++i)
      header[edge.at + i] = static_cast<char>(edge.value >> (8 * i));
    WvBlockHeader parsed;
    EXPECT_EQ(parseWavpackHeader(bytes(header), header.size(), parsed) == nullptr, edge.taken);
    EXPECT_EQ(looksLikeWavpackHeader(bytes(header), header.size()), edge.taken);
    if (edge.taken && edge.at == 4) {
      EXPECT_EQ(parsed.bytes, edge.value + 8);
    }
  }
}

// The checksum as this program checks and writes it is the one libwavpack
// verifies, in both its sizes (a correction file's blocks carry 2 bytes).
TEST(WavpackChecksum, AgreesWithLibwavpackAndCatchesAnyFlippedByte) {
  for (const bool correction : {false, true}) {
    SCOPED_TRACE(correction);
    std::string block = encodedBlocks({"-b3", "-c"}, correction).at(1);
    ASSERT_EQ(checkWavpackChecksum(bytes(block), block.size()), WavpackChecksum::Good);
    EXPECT_EQ(WavpackVerifySingleBlock(bytes(block), 1), 1);
    for (const std::size_t at :
         {std::size_t{2}, std::size_t{24}, block.size() / 2, block.size() - 5}) {
      std::string flipped = block;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
      EXPECT_NE(checkWavpackChecksum(bytes(flipped), flipped.size()), WavpackChecksum::Good) << at;
    }
    // Signed again after a change, libwavpack takes it.
    block[block.size() / 2] = static_cast<char>(block[block.size() / 2] ^ 0x40);
    ASSERT_TRUE(resignWavpackBlock(bytes(block), block.size()));
    EXPECT_EQ(checkWavpackChecksum(bytes(block), block.size()), WavpackChecksum::Good);
    EXPECT_EQ(WavpackVerifySingleBlock(bytes(block), 1), 1);
  }
}

// A block that says it has a checksum and has none is bad: a header
// alone, or a block whose last sub-block is no checksum; without the flag
// neither has one to check.
TEST(WavpackChecksum, ABlockClaimingOneWithoutItIsBad) {
  std::string block = encodedBlocks({}).at(1);
  std::vector<WavpackSubBlock> subs;
  ASSERT_TRUE(wavpackSubBlocks(bytes(block), block.size(), subs));
  ASSERT_EQ(subs.back().kind(), kWvIdBlockChecksum);
  std::string header = block.substr(0, kWavpackHeaderBytes);
  std::string plain = block.substr(0, subs.back().at);
  for (std::string* b : {&header, &plain}) {
    writeLe32(bytes(*b) + 4, static_cast<std::uint32_t>(b->size() - 8));
    EXPECT_EQ(checkWavpackChecksum(bytes(*b), b->size()), WavpackChecksum::Bad);
    EXPECT_FALSE(resignWavpackBlock(bytes(*b), b->size()));
    writeLe32(bytes(*b) + 24, readLe32(bytes(*b) + 24) & ~kWvHasChecksum);
    EXPECT_EQ(checkWavpackChecksum(bytes(*b), b->size()), WavpackChecksum::None);
  }
}

TEST(WavpackSubBlocks, ASubBlockRunningPastItsBlockIsRefused) {
  std::string block = encodedBlocks({}).at(0);
  std::vector<WavpackSubBlock> subs;
  ASSERT_TRUE(wavpackSubBlocks(bytes(block), block.size(), subs));
  ASSERT_GE(subs.size(), 4u);
  EXPECT_EQ(subs.back().kind(), kWvIdBlockChecksum);
  EXPECT_EQ(subs.back().at + subs.back().totalBytes, block.size());
  EXPECT_FALSE(wavpackSubBlocks(bytes(block), block.size() - 1, subs));
  // Its first sub-block grown past the block's end.
  block[kWavpackHeaderBytes + 1] = '\x7f';
  block[kWavpackHeaderBytes] = static_cast<char>(block[kWavpackHeaderBytes] | 0x80);
  block[kWavpackHeaderBytes + 3] = '\x7f';
  EXPECT_FALSE(wavpackSubBlocks(bytes(block), block.size(), subs));
}

// Sub-blocks laid out by hand: an odd size, a size past 16 bits of words,
// and one of no data that ends the block.
TEST(WavpackSubBlocks, EverySizeFormIsWalkedToTheBlocksEnd) {
  std::string block(kWavpackHeaderBytes, '\0');
  block += std::string("\x21\x01", 2) + "ab";
  block += std::string("\x61\x02", 2) + "abc" + '\0';
  const std::size_t largeWords = 0x010001;
  block += std::string("\xa1\x01\x00\x01", 4) + std::string(2 * largeWords, 'd');
  block += std::string("\x01\x00", 2);
  std::vector<WavpackSubBlock> subs;
  ASSERT_TRUE(wavpackSubBlocks(bytes(block), block.size(), subs));
  ASSERT_EQ(subs.size(), 4u);
  const struct {
    std::uint32_t at, headerBytes, dataBytes, totalBytes;
  } want[] = {{32, 2, 2, 4},
              {36, 2, 3, 6},
              {42, 4, 2 * largeWords, 4 + 2 * largeWords},
              {static_cast<std::uint32_t>(block.size() - 2), 2, 0, 2}};
  for (std::size_t i = 0; i < subs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(subs[i].at, want[i].at);
    EXPECT_EQ(subs[i].headerBytes, want[i].headerBytes);
    EXPECT_EQ(subs[i].dataBytes, want[i].dataBytes);
    EXPECT_EQ(subs[i].totalBytes, want[i].totalBytes);
  }
  // The last sub-block's header cut short.
  EXPECT_FALSE(wavpackSubBlocks(bytes(block), block.size() - 1, subs));
}

// The spliced block has the encoded block's audio and the original's
// other sub-blocks, index, count and kind of checksum.
TEST(WavpackSplice, KeepsTheOriginalsStreamSubBlocksAndPlace) {
  const std::vector<std::string> blocks = encodedBlocks({"-m"});
  std::string original = blocks.at(0);  // RIFF header, configuration, ...
  std::string encoded = blocks.at(1);   // other audio
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(
      spliceWavpackBlock(bytes(original), original.size(), bytes(encoded), encoded.size(), out));
  std::vector<WavpackSubBlock> in, spliced, fresh;
  ASSERT_TRUE(wavpackSubBlocks(bytes(original), original.size(), in));
  ASSERT_TRUE(wavpackSubBlocks(out.data(), out.size(), spliced));
  ASSERT_TRUE(wavpackSubBlocks(bytes(encoded), encoded.size(), fresh));
  const auto of = [](const std::uint8_t* block, const std::vector<WavpackSubBlock>& subs,
                     bool audio) {
    std::vector<std::string> picked;
    for (const WavpackSubBlock& sub : subs)
      if (isWavpackAudioSubBlock(sub.id) == audio && sub.kind() != kWvIdBlockChecksum)
        picked.emplace_back(reinterpret_cast<const char*>(block) + sub.at, sub.totalBytes);
    return picked;
  };
  EXPECT_EQ(of(out.data(), spliced, false), of(bytes(original), in, false));
  EXPECT_EQ(of(out.data(), spliced, true), of(bytes(encoded), fresh, true));
  WvBlockHeader a, b, c;
  ASSERT_EQ(parseWavpackHeader(out.data(), out.size(), a), nullptr);
  ASSERT_EQ(parseWavpackHeader(bytes(original), original.size(), b), nullptr);
  ASSERT_EQ(parseWavpackHeader(bytes(encoded), encoded.size(), c), nullptr);
  EXPECT_EQ(a.bytes, out.size());
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.total, b.total);
  EXPECT_EQ(a.samples, c.samples);
  EXPECT_EQ(a.crc, c.crc);
  EXPECT_EQ(checkWavpackChecksum(out.data(), out.size()), WavpackChecksum::Good);
  EXPECT_EQ(WavpackVerifySingleBlock(out.data(), 1), 1);

  // A block of metadata alone has no audio to replace.
  std::string last = blocks.back();
  EXPECT_FALSE(spliceWavpackBlock(bytes(last), last.size(), bytes(encoded), encoded.size(), out));
}

namespace {

// A block of sub-blocks of two bytes each, of the ids given, the data of
// each its id and `tag`; its header that of a stream's block, unsigned.
std::string handBlock(const std::vector<unsigned>& ids, char tag) {
  std::string block = encodedBlocks({}).at(0).substr(0, kWavpackHeaderBytes);
  auto* p = bytes(block);
  writeLe32(p + 24, readLe32(p + 24) & ~kWvHasChecksum);
  for (const unsigned id : ids)
    block += {static_cast<char>(id), '\x01', static_cast<char>(id), tag};
  writeLe32(bytes(block) + 4, static_cast<std::uint32_t>(block.size() - 8));
  return block;
}

// The sub-blocks' ids and data, in order.
std::vector<std::string> subBlocksOf(const std::uint8_t* block, std::size_t length) {
  std::vector<WavpackSubBlock> subs;
  EXPECT_TRUE(wavpackSubBlocks(block, length, subs));
  std::vector<std::string> found;
  for (const WavpackSubBlock& sub : subs)
    found.emplace_back(reinterpret_cast<const char*>(block) + sub.at, sub.totalBytes);
  return found;
}

}  // namespace

// By id: the audio (decorrelation, entropy, hybrid, shaping, float and
// int32 information, the three bit streams, DSD) is the encoded block's,
// and the original's encoder and channel information, RIFF chunks and
// other stream sub-blocks stay where they stood about it.
TEST(WavpackSplice, EachSubBlockIsTakenByItsKind) {
  std::string original =
      handBlock({0x21, 0x01, 0x02, 0x05, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x26, 0x22}, 'o');
  std::string encoded = handBlock({0x02, 0x03, 0x0a, 0x0c, 0x0d, 0x0e, 0x21}, 'e');
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(
      spliceWavpackBlock(bytes(original), original.size(), bytes(encoded), encoded.size(), out));
  const std::vector<std::string> from = subBlocksOf(bytes(original), original.size()),
                                 fresh = subBlocksOf(bytes(encoded), encoded.size());
  const std::vector<std::string> want = {from[0],  from[1],  fresh[0], fresh[1], fresh[2],
                                         fresh[3], fresh[5], from[7],  from[9],  from[10]};
  EXPECT_EQ(subBlocksOf(out.data(), out.size()), want);
}

// A block's size is under 1 MiB: a splice that would reach it is refused.
TEST(WavpackSplice, NoBlockOf1MiBIsMade) {
  const std::string encoded = handBlock({0x0a}, 'e');
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits);
    // A RIFF header of as many words as take the copy's size to 1 MiB
    // less 2 bytes, or to 1 MiB.
    const std::size_t words = (kWavpackMostChunkBytes - 32) / 2 - (fits ? 1 : 0);
    std::string original = handBlock({}, 'o');
    original += {'\xa1', static_cast<char>(words), static_cast<char>(words >> 8),
                 static_cast<char>(words >> 16)};
    original += std::string(2 * words, 'r') + std::string("\x02\x01oo", 4);
    writeLe32(bytes(original) + 4, static_cast<std::uint32_t>(original.size() - 8));
    std::vector<std::uint8_t> out;
    EXPECT_EQ(spliceWavpackBlock(bytes(original), original.size(),
                                 reinterpret_cast<const std::uint8_t*>(encoded.data()),
                                 encoded.size(), out),
              fits);
    if (fits) {
      EXPECT_EQ(out.size(), kWavpackMostChunkBytes + 6);
    }
  }
}

TEST(WavpackMd5, TheSignatureIsWrittenAndTheBlockSignedAgain) {
  std::string last = encodedBlocks({"-m"}).back();
  const std::size_t at = wavpackMd5At(bytes(last), last.size());
  ASSERT_NE(at, 0u);
  const std::uint8_t digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(setWavpackMd5(bytes(last), last.size(), digest));
  EXPECT_EQ(last.substr(at, 16), std::string(reinterpret_cast<const char*>(digest), 16));
  EXPECT_EQ(checkWavpackChecksum(bytes(last), last.size()), WavpackChecksum::Good);
  std::string audio = encodedBlocks({"-m"}).at(0);
  EXPECT_FALSE(setWavpackMd5(bytes(audio), audio.size(), digest));
}

// The signature is 16 bytes: an MD5 sub-block any shorter holds none.
TEST(WavpackMd5, ASubBlockShortOfTheSignatureHoldsNone) {
  for (const bool odd : {false, true}) {
    SCOPED_TRACE(odd);
    std::string block = handBlock({0x21}, 'x');
    block += {static_cast<char>(odd ? 0x26 | 0x40 : 0x26), '\x08'};
    block += std::string(16, 'm');
    writeLe32(bytes(block) + 4, static_cast<std::uint32_t>(block.size() - 8));
    EXPECT_EQ(wavpackMd5At(bytes(block), block.size()), odd ? 0u : block.size() - 16);
  }
}
