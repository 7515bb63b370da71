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

// Builds a size field as it stands in a file, low byte first: le32(400) gives the bytes 90 01 00
// 00. The tests use it to write size fields, where they want one that lies.
std::string le32(std::uint32_t v) {
  std::string b(4, '\0');
  writeLe32(reinterpret_cast<std::uint8_t*>(b.data()), v);
  return b;
}

// The whole file, with `dataSize` zero bytes for the samples.
std::string wholeFile(const ChunkedWave& wave) {
  // Adds no pad byte after the samples, so where dataSize is odd the pad has to be the first byte
  // of the tail already.
  return wave.head + std::string(wave.dataSize, '\0') + wave.tail;
}

// Walks `file` from an exact-size heap copy, each read checked against it.
WaveChunkWalk walk(const std::string& file, WaveChunkLayout* layout) {
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[file.size() + 1]);
  std::memcpy(bytes.get(), file.data(), file.size());
  return walkWaveChunks(
      file.size(),
      [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        // EXPECT_LE records the failure but does not leave the lambda; the return below it is what
        // keeps the memcpy from running past the file.
        EXPECT_LE(offset + count, file.size());
        if (offset + count > file.size()) return false;
        std::memcpy(out, bytes.get() + offset, count);
        return true;
      },
      layout);
}

const std::string kFmt = cdFormatChunk();
const std::string kList = ffmpegListChunk();
const std::string kId3 = waveChunk("id3 ", "ID3\x03\x00\x00\x00\x00\x00\x01\x00");  // odd: padded

// `count` empty JUNK chunks.
std::string manyJunk(unsigned count) {
  // An empty chunk is its 8-byte header alone, so the list grows by one chunk for the walk to
  // count and by the fewest bytes a chunk can have.
  std::string junk;
  for (unsigned i = 0; i < count; ++i) junk += waveChunk("JUNK", "");
  return junk;
}

}  // namespace

// Builds a file for each accepted shape and compares the layout found with offsets worked out by
// hand. The chunk limit is met exactly: kMaxWaveChunks - 2 JUNK chunks with the fmt and the data
// make 64, and the walk gives up at the 65th.
TEST(WaveChunks, FindsTheFormatAndTheSamplesAmongOtherChunks) {
  const struct {
    const char* what;
    ChunkedWave wave;
    // Where the format chunk comes first its body is at 12 + 8 = 20, after the RIFF header and its
    // own chunk header. With JUNK (8 + 28 bytes) and bext (8 + 1 and a pad byte) before it, that
    // becomes 12 + 36 + 10 + 8 = 66.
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
      {"ids of the first and last printable characters",
       chunkedWave(kFmt + waveChunk(" ~~ ", "x"), 400), 20, true},
      {"an empty chunk last", chunkedWave(kFmt, 400, waveChunk("JUNK", "")), 20, true},
      {"as many chunks as any tagger writes", chunkedWave(kFmt + manyJunk(kMaxWaveChunks - 2), 400),
       20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveChunkLayout layout;
    // An ASSERT, because the layout holds nothing but zeros unless the walk succeeds, and
    // comparing its fields would then only add noise.
    ASSERT_EQ(walk(wholeFile(c.wave), &layout), WaveChunkWalk::WellFormed);
    EXPECT_EQ(layout.formatAt, c.formatAt);
    // The head ends with the data chunk's header, so its length is the offset of the first sample.
    EXPECT_EQ(layout.samplesAt, c.wave.head.size());
    // The size is the one the chunk declares, without its pad byte: 401 stays 401 although the
    // walk steps over 402 bytes.
    EXPECT_EQ(layout.dataSize, c.wave.dataSize);
    EXPECT_EQ(layout.otherChunks, c.otherChunks);
  }
  // Bytes after the end of the RIFF are not chunks and are not looked at.
  WaveChunkLayout layout;
  // The RIFF size does not count the three bytes added here. Were they walked, the list would be
  // refused, as three bytes cannot hold a chunk header.
  EXPECT_EQ(walk(wholeFile(chunkedWave(kFmt + kList, 400)) + "\x01\x02\x03", &layout),
            WaveChunkWalk::WellFormed);
}

TEST(WaveChunks, RefusesListsThatAreNotWellFormed) {
  const std::string data = waveChunk("data", std::string(400, '\0'));
  // The RIFF size counts "WAVE" and the chunks but not the 8 bytes before them. With kFmt (24
  // bytes) and data (408) it is 436, and the file is 444 bytes long; an extraSize of 2 puts the
  // RIFF's end at 446, past the file.
  const auto riff = [](const std::string& chunks, std::size_t extraSize = 0) {
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size() + extraSize)) + "WAVE" +
           chunks;
  };
  // Each file breaks one rule of the walk. In "chunk past the RIFF", offset 40 is the LIST chunk's
  // size field: the LIST starts at 12 + 24 = 36, its size four bytes later. The file cut to 11
  // bytes is given its length outright, since a literal holding zero bytes would otherwise end at
  // the first of them.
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
      {"format chunk of 15 bytes", riff(waveChunk("fmt ", kFmt.substr(8, 15)) + data)},
      {"an id that is not text",
       riff(kFmt + waveChunk(std::string("\0\0\0\0", 4).c_str(), "") + data)},
      {"an id with the control character below the space",
       riff(kFmt + waveChunk("JUN\x1F", "") + data)},
      {"an id with DEL", riff(kFmt + waveChunk("JUN\x7F", "") + data)},
      {"more chunks than any tagger writes", riff(kFmt + manyJunk(kMaxWaveChunks) + data)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveChunkLayout layout;
    // A stale value, so that the zero expected below shows that the walk clears the layout even
    // when it refuses the file.
    layout.dataSize = 7;
    EXPECT_EQ(walk(c.file, &layout), WaveChunkWalk::NotWellFormed);
    EXPECT_EQ(layout.dataSize, 0u);
  }
}

TEST(WaveChunks, AFailedReadEndsTheWalk) {
  const std::string file = wholeFile(chunkedWave(kFmt + kList, 400));
  // The offsets at which the walk reads this file: the RIFF header, then the chunk headers of the
  // fmt, the LIST and the data. A read fails on an exact match of its offset, so a change in the
  // length of either chunk before the data moves the later numbers.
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

// A file just long enough for the RIFF header, or for an RF64's header and
// its ds64, has them read, so that a read failing there is told as one.
TEST(WaveChunks, AFileOfJustItsHeadersHasThemRead) {
  const std::string rf64 = wholeFile(rf64Wave(kFmt, 400));
  // Both files are exactly as long as the header read needs, 12 bytes and 12 + 8 + 28 = 48, so a
  // length check one byte too strict would answer NotWellFormed before reading. Neither file holds
  // a full chunk list, so ReadFailed can come from nothing but the failing read.
  const struct {
    const char* what;
    std::string file;
    std::uint64_t failAt;
  } cases[] = {
      {"the RIFF header alone", "RIFF" + le32(4) + "WAVE", 0},
      {"an RF64 header and its ds64 alone", rf64.substr(0, 12 + 8 + kDs64Bytes), 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
      if (offset == c.failAt) {
        errno = EIO;
        return false;
      }
      std::memcpy(out, c.file.data() + offset, count);
      return true;
    };
    WaveChunkLayout layout;
    EXPECT_EQ(walkWaveChunks(c.file.size(), read, &layout), WaveChunkWalk::ReadFailed);
  }
}

namespace {

// The low half goes first, as readDs64 expects: 2^32 becomes four zero bytes, then 01 00 00 00.
std::string le64(std::uint64_t v) {
  return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

// Where an RF64 file's fields stand: the RIFF size, the ds64's id, its size
// and its three sizes, and the data chunk's size for a format chunk of 16.
constexpr std::size_t kRiffField = 4, kDs64Id = 12, kDs64Size = 16, kDs64Riff = 20, kDs64Data = 28,
                      kDataField = 12 + 36 + 24 + 4;

// Overwrites as many bytes as it is given, so the length and the offsets of other fields stay put
// as long as the patch ends within the file. The string is taken by value, which leaves the
// caller's as it was and lets patches be nested.
std::string patched(std::string file, std::size_t at, const std::string& bytes) {
  return file.replace(at, bytes.size(), bytes);
}

}  // namespace

TEST(WaveChunks, TakesAnRf64FilesSizesFromItsDs64) {
  const ChunkedWave plain = rf64Wave(kFmt + kList, 400);
  const std::string file = wholeFile(plain);
  const std::string riffSize = le32(static_cast<std::uint32_t>(file.size() - 8));
  // The wave tells what layout to expect and the file is what is walked; they are separate because
  // the last case patches the file. The format's body is at 12 + 36 + 8 = 56, the 36 being the
  // ds64 chunk with its header. The last case writes real sizes into both 32-bit fields, the data
  // chunk's being the last four bytes of the head.
  const struct {
    const char* what;
    ChunkedWave wave;
    std::string file;
    std::uint64_t formatAt;
  } cases[] = {
      {"as ffmpeg writes it", plain, file, 12 + 36 + 8},
      {"with an extensible format chunk", rf64Wave(extensibleFormatChunk(), 400),
       wholeFile(rf64Wave(extensibleFormatChunk(), 400)), 12 + 36 + 8},
      {"odd data size, then a tag", rf64Wave(kFmt, 401, kId3), wholeFile(rf64Wave(kFmt, 401, kId3)),
       12 + 36 + 8},
      {"32-bit fields that agree with the ds64", plain,
       patched(patched(file, kRiffField, riffSize), plain.head.size() - 4, le32(400)), 12 + 36 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveChunkLayout layout;
    ASSERT_EQ(walk(c.file, &layout), WaveChunkWalk::WellFormed);
    EXPECT_EQ(layout.formatAt, c.formatAt);
    EXPECT_EQ(layout.samplesAt, c.wave.head.size());
    EXPECT_EQ(layout.dataSize, c.wave.dataSize);
    // The ds64 is a chunk besides the format and the samples.
    EXPECT_TRUE(layout.otherChunks);
  }
}

TEST(WaveChunks, RefusesRf64FilesWhoseDs64IsCutOffOrLies) {
  const std::string file = wholeFile(rf64Wave(kFmt, 400));
  const std::uint64_t riffSize = file.size() - 8;
  // Guards kDataField, which assumes a 16-byte format chunk right after the ds64. If the built
  // file were laid out otherwise, the patches below would land in some other field.
  ASSERT_EQ(file.substr(kDataField - 4, 4), "data");
  // The sizes of 2^64 - 1 test for wrapping: adding 8 to such a RIFF size would give 7, which
  // looks to be inside the file. A data size of 396 leaves four bytes of the RIFF after the
  // samples, too few for another chunk header. The file cut to 40 bytes is refused by its length,
  // before its ds64 is read.
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"no ds64 first", patched(file, kDs64Id, "JUNK")},
      {"ds64 of 24 bytes", patched(file, kDs64Size, le32(24))},
      {"file ending inside the ds64", file.substr(0, 40)},
      {"RIFF size a byte past the file", patched(file, kDs64Riff, le64(riffSize + 1))},
      {"RIFF size of 2^64 - 1", patched(file, kDs64Riff, le64(~std::uint64_t{0}))},
      {"data size past the RIFF", patched(file, kDs64Data, le64(404))},
      {"data size short of the samples", patched(file, kDs64Data, le64(396))},
      {"data size of 2^64 - 1", patched(file, kDs64Data, le64(~std::uint64_t{0}))},
      {"RIFF field neither 0xFFFFFFFF nor the ds64's", patched(file, kRiffField, le32(1000))},
      {"data field neither 0xFFFFFFFF nor the ds64's", patched(file, kDataField, le32(396))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WaveChunkLayout layout;
    EXPECT_EQ(walk(c.file, &layout), WaveChunkWalk::NotWellFormed);
    EXPECT_EQ(layout.dataSize, 0u);
  }
  // The ds64 is read as any header is: a failed read ends the walk.
  WaveChunkLayout layout;
  const auto failsAtDs64 = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    // The ds64's header and sizes are fetched in a single read that starts at its id, so failing
    // this offset covers both.
    if (offset == kDs64Id) {
      errno = EIO;
      return false;
    }
    std::memcpy(out, file.data() + offset, count);
    return true;
  };
  EXPECT_EQ(walkWaveChunks(file.size(), failsAtDs64, &layout), WaveChunkWalk::ReadFailed);
}

// A data size the 32 bits of the canonical form cannot hold is no CD's:
// walked over a file of over 4 GiB whose reads only reach its headers.
TEST(WaveChunks, AnRf64DataChunkOfMoreThan32BitsIsNotTaken) {
  // The middle size is the largest that 32 bits hold, and also the value that sends the reader to
  // the ds64; the last is one more and is refused.
  for (const std::uint64_t dataSize :
       {std::uint64_t{0xFFFFFFFC}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x100000000}}) {
    SCOPED_TRACE(dataSize);
    // Holds the headers alone, 80 bytes. The sizes patched in below claim samples that do not
    // exist, and the reader fails the test if the walk asks for a byte of them. For 0xFFFFFFFF the
    // claimed file is 80 + 4,294,967,295 + 1 bytes long.
    std::string head = wholeFile(rf64Wave(kFmt, 0));
    // An odd size takes its pad byte.
    const std::uint64_t fileSize = head.size() + dataSize + (dataSize & 1);
    head = patched(patched(head, kDs64Riff, le64(fileSize - 8)), kDs64Data, le64(dataSize));
    WaveChunkLayout layout;
    const auto read = [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
      EXPECT_LE(offset + count, head.size());
      if (offset + count > head.size()) return false;
      std::memcpy(out, head.data() + offset, count);
      return true;
    };
    const bool fits = dataSize <= UINT32_MAX;
    EXPECT_EQ(walkWaveChunks(fileSize, read, &layout),
              fits ? WaveChunkWalk::WellFormed : WaveChunkWalk::NotWellFormed);
    EXPECT_EQ(layout.dataSize, fits ? dataSize : 0u);
  }
}

TEST(WaveFormat, ReadsTheExtensibleFormOfCdPcmAsThePlainOneAndNoOtherFormat) {
  const std::string extensible = extensibleFormatChunk().substr(8);
  // The patches below go by offset into the 40-byte body: channels at 2, rate at 4, bits at 14,
  // extension size at 16, valid bits at 18, channel mask at 20 and subformat at 24.
  ASSERT_EQ(extensible.size(), kExtensibleFormatBytes);
  const auto with = [&](std::size_t at, const std::string& bytes) {
    return patched(extensible, at, bytes);
  };
  // Values with a zero byte are built with an explicit length, since a plain literal would lose
  // that byte and patch one byte instead of two. The bodies cut short are there for the length
  // check, which has to come before the fields near the end are looked at.
  const struct {
    const char* what;
    std::string body;
    bool plain;
  } cases[] = {
      {"front left and right", extensible, true},
      {"no channel mask", with(20, le32(0)), true},
      {"a mask of six speakers", with(20, le32(0x3F)), true},
      {"a longer chunk", extensible + std::string(8, '\0'), true},
      {"a longer chunk with other bytes after the GUID", extensible + "\x01\x02\x03\x04", true},
      {"float subformat", with(24, "\x03"), false},
      {"another GUID's last byte", with(39, "\x72"), false},
      {"20 valid bits", with(18, std::string("\x14\x00", 2)), false},
      {"no extension", with(16, std::string("\x00\x00", 2)), false},
      {"an extension of 30 bytes", with(16, std::string("\x1e\x00", 2)), false},
      {"cut after its extension size", extensible.substr(0, 18), false},
      {"cut before its GUID ends", extensible.substr(0, 39), false},
      {"48000 Hz", with(4, le32(48000)), false},
      {"mono", with(2, std::string("\x01\x00", 2)), false},
      {"24 bits", with(14, std::string("\x18\x00", 2)), false},
      {"the plain tag", with(0, std::string("\x01\x00", 2)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* body = reinterpret_cast<const std::uint8_t*>(c.body.data());
    EXPECT_EQ(isExtensibleCdPcm(body, c.body.size()), c.plain);
    std::uint8_t fields[16];
    // Copies 16 bytes whatever the length, so no body in the table may be shorter; the shortest
    // has 18.
    plainFormatFields(body, c.body.size(), fields);
    std::string want = c.body.substr(0, 16);
    // Just the tag changes, from 0xFFFE to 1. In the refused cases the 16 bytes must come through
    // untouched, whatever tag they carry.
    if (c.plain) want.replace(0, 2, std::string("\x01\x00", 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fields), 16), want);
  }
  // The byte rate and the block align are the plain checks' to judge.
  const std::string slow = with(8, le32(1000));
  // The byte rate at offset 8 is 1000 here, where 44,100 frames of 4 bytes would make 176,400, and
  // the chunk still counts as CD PCM.
  EXPECT_TRUE(isExtensibleCdPcm(reinterpret_cast<const std::uint8_t*>(slow.data()), slow.size()));
}
