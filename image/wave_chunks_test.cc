// The walk over a WAVE's chunk list: which lists are well formed, where
// their format and samples are, and that it reads nothing past the file.
#include "image/wave_chunks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "image/audio_image.h"
#include "tests/test_image.h"

namespace {

// The four bytes of a size field, lowest first: 400 (0x190) becomes 90 01 00 00.
std::string le32(std::uint32_t v) {
  std::string b(4, '\0');
  writeLe32(reinterpret_cast<std::uint8_t*>(b.data()), v);
  return b;
}

// The whole file, with `dataSize` zero bytes for the samples.
std::string wholeFile(const ChunkedWave& wave) {
  // The head ends with the data chunk's own id and size, so its length is the offset of the first
  // sample. For an odd data size the pad byte has to be in the tail, as only dataSize zeros are
  // put between the two.
  return wave.head + std::string(wave.dataSize, '\0') + wave.tail;
}

// Walks `file` from an exact-size heap copy, each read checked against it.
WaveChunkWalk walk(const std::string& file, WaveChunkLayout* layout) {
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[file.size() + 1]);
  std::memcpy(bytes.get(), file.data(), file.size());
  return walkWaveChunks(
      file.size(),
      [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        // The expectation reports a read past the end, and the return below it then keeps memcpy
        // from making that read.
        EXPECT_LE(offset + count, file.size());
        if (offset + count > file.size()) return false;
        std::memcpy(out, bytes.get() + offset, count);
        return true;
      },
      layout);
}

// These are whole chunks, id and size included, so substr(8) gives the body alone.
const std::string kFmt = cdFormatChunk();
const std::string kList = ffmpegListChunk();
const std::string kId3 = waveChunk("id3 ", "ID3\x03\x00\x00\x00\x00\x00\x01\x00");  // odd: padded

}  // namespace

TEST(WaveChunks, FindsTheFormatAndTheSamplesAmongOtherChunks) {
  const struct {
    const char* what;
    ChunkedWave wave;
    // The RIFF header's 12 bytes and the chunk's own 8 put the first format body at 20. In the
    // last case JUNK adds 8 + 28 = 36 and bext 8 + 1 + a pad byte = 10 ahead of it, so its format
    // body is at 66.
    std::uint64_t formatAt;
    bool otherChunks;
  } cases[] = {
      {"canonical", chunkedWave(kFmt, 400), 20, false},
      {"18-byte format chunk",
       chunkedWave(waveChunk("fmt ", kFmt.substr(8) + std::string(2, '\0')), 400), 20, false},
      {"ffmpeg's LIST before the samples", chunkedWave(kFmt + kList, 400), 20, true},
      {"id3 after the samples", chunkedWave(kFmt, 400, kId3), 20, true},
      {"odd data size, then a tag", chunkedWave(kFmt, 401, kId3), 20, true},
      {"JUNK and bext before the format",
       chunkedWave(waveChunk("JUNK", std::string(28, '\0')) + waveChunk("bext", "x") + kFmt +
                       waveChunk("fact", le32(100)),
                   400, waveChunk("ID3 ", "tag")),
       12 + 36 + 10 + 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveChunkLayout layout;
    ASSERT_EQ(walk(wholeFile(c.wave), &layout), WaveChunkWalk::WellFormed);
    EXPECT_EQ(layout.formatAt, c.formatAt);
    EXPECT_EQ(layout.samplesAt, c.wave.head.size());
    EXPECT_EQ(layout.dataSize, c.wave.dataSize);
    EXPECT_EQ(layout.otherChunks, c.otherChunks);
  }
  // Bytes after the end of the RIFF are not chunks and are not looked at.
  WaveChunkLayout layout;
  EXPECT_EQ(walk(wholeFile(chunkedWave(kFmt + kList, 400)) + "\x01\x02\x03", &layout),
            WaveChunkWalk::WellFormed);
}

TEST(WaveChunks, RefusesListsThatAreNotWellFormed) {
  const std::string data = waveChunk("data", std::string(400, '\0'));
  // The RIFF size counts "WAVE" and the chunks but not the first 8 bytes. extraSize makes it claim
  // more than is there: with 2, the RIFF ends two bytes past the file.
  const auto riff = [](const std::string& chunks, std::size_t extraSize = 0) {
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size() + extraSize)) + "WAVE" +
           chunks;
  };
  // With the format chunk ahead of them, the last of these 64 empty chunks is the 65th, where the
  // walk gives up before it gets to the data chunk.
  const std::string manyJunk = [] {
    std::string junk;
    for (unsigned i = 0; i < kMaxWaveChunks; ++i) junk += waveChunk("JUNK", "");
    return junk;
  }();
  // Each file breaks one rule. The bare "LIST" leaves 4 bytes where a chunk head needs 8; offset
  // 40 is the size field of the LIST chunk, which starts at 12 + 24 = 36; and the id3 chunk of 3
  // bytes would need a pad byte one past the RIFF's end.
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"no RIFF", "RIFX" + riff(kFmt + data).substr(4)},
      {"no WAVE", riff(kFmt + data).replace(8, 4, "AVI ")},
      {"shorter than a RIFF header", std::string("RIFF\4\0\0\0WAV", 11)},
      {"RIFF longer than the file", riff(kFmt + data, 2)},
      {"RIFF ending inside a chunk header", riff(kFmt + data + "LIST", 0)},
      {"chunk past the RIFF", riff(kFmt + kList + data).replace(40, 4, le32(5000))},
      {"odd chunk without its pad byte", riff(kFmt + data + "id3 " + le32(3) + "ID3")},
      {"no data chunk", riff(kFmt + kList)},
      {"data before the format", riff(data + kFmt)},
      {"two data chunks", riff(kFmt + data + data)},
      {"two format chunks", riff(kFmt + kFmt + data)},
      {"format chunk of 14 bytes", riff(waveChunk("fmt ", kFmt.substr(8, 14)) + data)},
      {"an id that is not text",
       riff(kFmt + waveChunk(std::string("\0\0\0\0", 4).c_str(), "") + data)},
      {"more chunks than any tagger writes", riff(kFmt + manyJunk + data)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveChunkLayout layout;
    // A leftover value shows that the layout is reset even when the walk returns before its first
    // read, as it does for the 11-byte file.
    layout.dataSize = 7;
    EXPECT_EQ(walk(c.file, &layout), WaveChunkWalk::NotWellFormed);
    EXPECT_EQ(layout.dataSize, 0u);
  }
}

TEST(WaveChunks, AFailedReadEndsTheWalk) {
  const std::string file = wholeFile(chunkedWave(kFmt + kList, 400));
  // The offsets of the walk's four reads here: the RIFF header, then the heads of the fmt, LIST
  // and data chunks. An offset where no read starts would let the walk succeed and fail the test.
  for (std::uint64_t failAt : {0u, 12u, 36u, 70u}) {
    SCOPED_TRACE(failAt);
    WaveChunkLayout layout;
    const auto read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
      if (offset == failAt) {
        errno = EIO;
        return false;
      }
      std::memcpy(out, file.data() + offset, count);
      return true;
    };
    EXPECT_EQ(walkWaveChunks(file.size(), read, &layout), WaveChunkWalk::ReadFailed);
  }
}
