// The FLAC copy by frame surgery, in process on streams made here: repairs
// where frames begin and end, frame numbers of every length, both blocking
// strategies, the metadata left as it was, any number of workers, a frame
// encoded alone against the whole stream's encoding of it, and an input
// changed between the load and the write.
#include "flac/flac_write.h"

#include <FLAC/metadata.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "flac/flac_format.h"
#include "flac/flac_load.h"
#include "flac/flac_state.h"
#include "flac/frame_coder.h"
#include "flac/worker_pool.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "repair/repair.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_rip.h"

namespace {

// Two tones and a little noise: every frame is different, as in music, and
// the encoder's choices (the precision of its coefficients) show in it.
void musicLike(std::uint64_t first, std::uint32_t count, std::int32_t* out) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(first + i);
    std::uint64_t n = (first + i) * 0x9e3779b97f4a7c15u;
    n = (n ^ (n >> 30)) * 0xbf58476d1ce4e5b9u;
    n = (n ^ (n >> 27)) * 0x94d049bb133111ebu;
    out[2 * i] =
        static_cast<std::int32_t>(6000 * std::sin(t * 0.031) + 2000 * std::sin(t * 0.0071)) +
        static_cast<std::int32_t>(n >> 40 & 63) - 32;
    out[2 * i + 1] = static_cast<std::int32_t>(5000 * std::sin(t * 0.017 + 1)) +
                     static_cast<std::int32_t>(n >> 50 & 31) - 16;
  }
}

// The copy of the loaded stream with the runs of `record`, written into
// memory; `why` says why it could not be.
std::string copyInMemory(RepairRecord& record, bool& written, std::string& why) {
  const int fd = ::memfd_create("copy", MFD_CLOEXEC);
  why.clear();
  written = fd >= 0 && writeFlacCopy(fd, testImage(), testFlac(), record, &why);
  std::string bytes;
  if (fd >= 0) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::max<off_t>(size, 0)));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      written = false;
    ::close(fd);
  }
  return bytes;
}

// Raises a sample of the image by 0x4000: a repair of one sample, into
// `record`.
void raiseSample(RepairRecord& record, std::uint64_t frame, int channel) {
  RepairState repairs(record);
  repairs.currentChannel = channel;
  repairRun(ripSamplesOf(testImage(), testTrack()), repairs, 1, static_cast<std::uint32_t>(frame));
}

std::string imageSamples() {
  return std::string(reinterpret_cast<const char*>(testImage().bytes.get()) + kSampleBase,
                     testImage().size - kSampleBase);
}

// STREAMINFO's body with the fields the copy sets cleared: frame sizes, the
// sample count and the MD5 signature.
std::string streamInfoKept(std::string body) {
  std::memset(body.data() + 4, 0, 6);
  body[13] = static_cast<char>(body[13] & 0xf0);
  std::memset(body.data() + 14, 0, 4 + 16);
  return body;
}

class FlacSurgery : public ::testing::Test {
 protected:
  // The runs a test raised, which its copy encodes again.
  RepairRecord record_;
  // What repairAndCopy loads through: the pool as each case sets it.
  FlacIo io_;

  void TearDown() override { releaseTestRip(); }
  // Loads `file` and makes its copy with the samples at `repairs` (frame,
  // channel) raised; checks what every copy must be and returns it.
  std::string repairAndCopy(const std::string& file,
                            const std::vector<std::pair<std::uint64_t, int>>& repairs) {
    writeFile(name_, file);
    EXPECT_TRUE(loadFlacRip(name_, /*anyLength=*/true, io_));
    if (testImage().bytes == nullptr) return {};
    record_ = RepairRecord();
    for (const auto& [frame, channel] : repairs) raiseSample(record_, frame, channel);
    bool written = false;
    std::string why;
    const std::string copy = copyInMemory(record_, written, why);
    EXPECT_TRUE(written) << why;
    // The record's memory is given back once the copy has read it.
    EXPECT_EQ(record_.runs.capacity(), 0u);
    checkCopy(file, copy, repairs);
    return copy;
  }

  void checkCopy(const std::string& file, const std::string& copy,
                 const std::vector<std::pair<std::uint64_t, int>>& repairs) {
    // It decodes, MD5 checked, to the repaired samples.
    const DecodedFlac decoded = decodeFlac(copy);
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.samples == imageSamples());
    EXPECT_EQ(decoded.streamInfo.total_samples, heldFrameCount(testImage()));

    // Everything in front of the frames but STREAMINFO's own fields.
    const std::vector<RawFlacBlock> in = flacBlocks(file), out = flacBlocks(copy);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(copy.substr(0, flacStart(copy)), file.substr(0, flacStart(file)));
    for (std::size_t i = 0; i < in.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i].type, in[i].type);
      EXPECT_EQ(out[i].last, in[i].last);
      if (in[i].type == FLAC__METADATA_TYPE_STREAMINFO) {
        EXPECT_EQ(streamInfoKept(out[i].body), streamInfoKept(in[i].body));
      } else if (in[i].type != FLAC__METADATA_TYPE_SEEKTABLE) {
        EXPECT_TRUE(out[i].body == in[i].body);
      }
    }

    // Frame by frame: those without a repair as they were.
    const std::vector<FlacFrameSpan> before = flacFrames(file), after = flacFrames(copy);
    ASSERT_EQ(after.size(), before.size());
    std::size_t repaired = 0;
    std::uint32_t smallest = UINT32_MAX, largest = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      const FlacFrameSpan& f = before[i];
      bool touched = false;
      for (const auto& repair : repairs)
        touched |= repair.first >= f.firstSample && repair.first < f.firstSample + f.blockSize;
      repaired += touched;
      EXPECT_EQ(after[i].blockSize, f.blockSize);
      const auto length = static_cast<std::uint32_t>(after[i].length);
      smallest = std::min(smallest, length);
      largest = std::max(largest, length);
      if (!touched) {
        EXPECT_TRUE(copy.compare(after[i].offset, after[i].length, file, f.offset, f.length) == 0)
            << "frame " << i;
      }
    }
    EXPECT_EQ(testFlac().framesEncoded, repaired);
    EXPECT_EQ(decoded.streamInfo.min_framesize, smallest);
    EXPECT_EQ(decoded.streamInfo.max_framesize, largest);
  }

  TempDir dir_{"flac_surgery"};
  const std::string name_ = (dir_ / "rip.flac").string();
};

std::string streamOf(std::uint64_t frames, unsigned blockSize,
                     const std::vector<FLAC__StreamMetadata*>& metadata = {}) {
  FlacOptions options;
  options.blockSize = blockSize;
  options.metadata = metadata;
  return encodeFlac(options, frames, musicLike);
}

}  // namespace

TEST_F(FlacSurgery, RepairsWhereFramesBeginAndEndChangeOnlyTheirFrames) {
  const struct {
    const char* what;
    std::uint64_t frames;
    std::vector<std::pair<std::uint64_t, int>> repairs;
  } cases[] = {
      {"in the first frame", 10 * 4096, {{3, 0}}},
      {"in the short last frame", 10 * 4096 + 100, {{10 * 4096 + 50, 1}}},
      {"in a stream of a single frame", 3000, {{1000, 0}, {1001, 0}}},
      {"a run across the border of two frames",
       10 * 4096,
       {{4094, 0}, {4095, 0}, {4096, 0}, {4097, 0}}},
      {"the last sample of a frame and of the stream",
       10 * 4096 + 100,
       {{4095, 1}, {10 * 4096 + 99, 0}}},
      {"none", 5 * 4096, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    repairAndCopy(streamOf(c.frames, 4096), c.repairs);
  }
}

TEST_F(FlacSurgery, FramesNumberedFromAnyStartKeepTheirNumbers) {
  const std::string whole = streamOf(20 * 4096, 4096);
  const std::vector<FlacFrameSpan> spans = flacFrames(whole);
  // Cut at the border of frame 7: the rest numbers on from 7.
  std::string cut = whole.substr(0, flacFirstFrame(whole)) + whole.substr(spans[7].offset);
  setTotalSamples(cut, 13 * 4096);
  std::memset(cut.data() + flacStart(cut) + 4 + 4 + 18, 0, 16);
  for (const std::string& file : {cut, relabelledVariable(streamOf(20 * 4096, 4096), 20480)}) {
    const std::string copy = repairAndCopy(file, {{0, 0}, {5 * 4096 + 3, 1}});
    const std::vector<FlacFrameSpan> before = flacFrames(file), after = flacFrames(copy);
    ASSERT_EQ(after.size(), before.size());
    for (const std::size_t k : {std::size_t{0}, std::size_t{5}}) {
      FlacFrameHeader in, out;
      ASSERT_TRUE(
          parseFrameHeader(reinterpret_cast<const std::uint8_t*>(file.data()) + before[k].offset,
                           before[k].length, in));
      ASSERT_TRUE(
          parseFrameHeader(reinterpret_cast<const std::uint8_t*>(copy.data()) + after[k].offset,
                           after[k].length, out));
      EXPECT_EQ(out.number, in.number) << k;
      EXPECT_EQ(out.variableBlocksize, in.variableBlocksize);
    }
  }
}

TEST_F(FlacSurgery, BytesAfterTheLastFrameAreKept) {
  const std::string file = streamOf(10 * 4096, 4096);
  for (const std::string& trailer :
       {"TAG" + std::string(125, 'x'), std::string("\xff", 1), std::string("\0\0\x17", 3)}) {
    writeFile(name_, file + trailer);
    ASSERT_TRUE(loadFlacRip(name_, true));
    record_ = RepairRecord();
    raiseSample(record_, 3 * 4096 + 1, 0);
    bool written = false;
    std::string why;
    const std::string copy = copyInMemory(record_, written, why);
    ASSERT_TRUE(written) << why;
    ASSERT_GT(copy.size(), trailer.size());
    EXPECT_EQ(copy.substr(copy.size() - trailer.size()), trailer);
    const DecodedFlac decoded = decodeFlac(copy.substr(0, copy.size() - trailer.size()));
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.samples == imageSamples());
  }
}

TEST_F(FlacSurgery, ATaskThatThrowsFailsTheCopyWithItsReason) {
  writeFile(name_, streamOf(40 * 4096, 4096));
  ASSERT_TRUE(loadFlacRip(name_, true));
  record_ = RepairRecord();
  raiseSample(record_, 9 * 4096, 1);
  // The copy goes through what the load kept.
  testFlac().io.work.workers = 3;
  testFlac().io.work.taskSeam = [](std::size_t index) {
    if (index == 9) throw std::bad_alloc();
  };
  bool written = true;
  std::string why;
  copyInMemory(record_, written, why);
  EXPECT_FALSE(written);
  EXPECT_EQ(why, "out of memory");
}

TEST_F(FlacSurgery, FramesOfTheEncodersAndTheSubsetsBoundsAreEncodedAgain) {
  const struct {
    const char* what;
    std::string file;
    std::uint64_t repaired;
  } cases[] = {
      // Its encoder is set up for the 16 samples libFLAC needs at least.
      {"a frame of five samples in a variable-blocksize stream",
       relabelledVariable(streamOf(10 * 4096 + 5, 4096)), 10 * 4096 + 2},
      {"blocks of the subset's largest size", streamOf(10 * 4608, 4608), 3 * 4608 + 1},
      {"blocks of one sample more, outside the subset", streamOf(10 * 4609, 4609), 3 * 4609 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    repairAndCopy(c.file, {{c.repaired, 1}});
  }
}

TEST_F(FlacSurgery, FrameNumbersOfOneTwoAndThreeBytes) {
  // Frames 100, 1000 and 3000 carry numbers of 1, 2 and 3 bytes.
  repairAndCopy(streamOf(192 * 3100, 192),
                {{100 * 192 + 5, 0}, {1000 * 192 + 7, 1}, {3000 * 192, 0}});
}

TEST_F(FlacSurgery, VariableBlocksizeSampleNumbersOfFourAndFiveBytes) {
  // Sample numbers from 2^16 take 4 bytes, from 2^21 five.
  const std::string file = relabelledVariable(streamOf(2'200'000, 4096));
  ASSERT_TRUE(decodeFlac(file).ok);
  const std::string copy = repairAndCopy(file, {{70'000, 0}, {2'150'000, 1}});
  FlacFrameHeader header;
  const FlacFrameSpan last = flacFrames(copy).back();
  ASSERT_TRUE(parseFrameHeader(reinterpret_cast<const std::uint8_t*>(copy.data()) + last.offset,
                               last.length, header));
  EXPECT_TRUE(header.variableBlocksize);
  EXPECT_EQ(header.numberLength, 5u);
}

TEST_F(FlacSurgery, EveryMetadataBlockStaysAsItWasAndSeekPointsFollowTheirFrames) {
  const std::uint64_t frames = 40 * 4096;
  std::vector<FLAC__StreamMetadata*> blocks = {vorbisComment({"TITLE=Lanterns"}),
                                               seekTable(frames),
                                               picture(std::string(3000, 'p')),
                                               padding(100),
                                               cdCueSheet(frames),
                                               application("bmnd", "data"),
                                               application("bmnd", ""),  // its id alone
                                               padding(50)};
  std::string file = streamOf(frames, 4096, blocks);
  for (FLAC__StreamMetadata* block : blocks) FLAC__metadata_object_delete(block);

  // With no VORBIS_COMMENT, two file icons, a block of an unknown type and
  // placeholder seek points, none of which libFLAC's encoder writes.
  std::vector<RawFlacBlock> raw = flacBlocks(file);
  raw.erase(raw.begin() + 1);  // the VORBIS_COMMENT
  raw.insert(raw.begin() + 2, {FLAC__METADATA_TYPE_PICTURE, false, fileIconBody("icon one")});
  raw.insert(raw.begin() + 3, {FLAC__METADATA_TYPE_PICTURE, false, fileIconBody("icon two")});
  raw.push_back({9, false, "of a type yet to come"});
  ASSERT_EQ(raw[1].type, unsigned{FLAC__METADATA_TYPE_SEEKTABLE});
  const std::string encoders = raw[1].body;
  const auto point = [](std::uint64_t sample, std::uint64_t offset) {
    std::string bytes(18, '\0');
    for (int i = 0; i < 8; ++i) {
      bytes[static_cast<std::size_t>(7 - i)] = static_cast<char>(sample >> (8 * i));
      bytes[static_cast<std::size_t>(15 - i)] = static_cast<char>(offset >> (8 * i));
    }
    return bytes;
  };
  const std::string placeholder = std::string(8, '\xff') + std::string(10, '\0');
  // After the encoder's points: one in the last sample, one at the sample
  // past it (which no frame holds) and a placeholder; or the table ends
  // with the point in the last sample, or with 17 bytes of a point, which
  // stay as they are.
  for (const std::string& tail :
       {point(frames - 1, 0) + point(frames, 0x123456) + placeholder, point(frames - 1, 0),
        point(frames - 1, 0) + point(5000, 0x123456).substr(0, 17)}) {
    SCOPED_TRACE(tail.size() / 18);
    const std::string& table = raw[1].body = encoders + tail;
    const std::string input = withMetadata(file, raw);
    ASSERT_TRUE(decodeFlac(input).ok);

    // The repair makes frame 3 longer or shorter, which moves every seek
    // point after it.
    const std::string copy = repairAndCopy(input, {{3 * 4096 + 9, 0}, {3 * 4096 + 10, 0}});
    const std::vector<RawFlacBlock> out = flacBlocks(copy);
    ASSERT_EQ(out.size(), raw.size());
    const std::string& fixed = out[1].body;
    ASSERT_EQ(fixed.size(), table.size());
    EXPECT_EQ(fixed.substr(fixed.size() / 18 * 18), table.substr(table.size() / 18 * 18));
    const std::vector<FlacFrameSpan> spans = flacFrames(copy);
    const std::size_t firstFrame = flacFirstFrame(copy);
    for (std::size_t at = 0; at + 18 <= fixed.size(); at += 18) {
      SCOPED_TRACE(at / 18);
      // Sample numbers and frame sample counts as they were.
      EXPECT_EQ(fixed.substr(at, 8), table.substr(at, 8));
      EXPECT_EQ(fixed.substr(at + 16, 2), table.substr(at + 16, 2));
      std::uint64_t sample = 0, offset = 0;
      for (std::size_t i = 0; i < 8; ++i) {
        sample = sample << 8 | static_cast<std::uint8_t>(fixed[at + i]);
        offset = offset << 8 | static_cast<std::uint8_t>(fixed[at + 8 + i]);
      }
      if (sample >= frames) {
        EXPECT_EQ(fixed.substr(at + 8, 8), table.substr(at + 8, 8));
        continue;
      }
      const auto holder = std::find_if(spans.begin(), spans.end(), [&](const FlacFrameSpan& f) {
        return sample >= f.firstSample && sample < f.firstSample + f.blockSize;
      });
      ASSERT_NE(holder, spans.end());
      EXPECT_EQ(offset, holder->offset - firstFrame);
    }
  }
}

TEST_F(FlacSurgery, OneWorkerAndManyWriteTheSameBytes) {
  const std::string file = streamOf(30 * 4096, 4096);
  std::vector<std::pair<std::uint64_t, int>> repairs;
  for (std::uint64_t f = 100; f < 30 * 4096; f += 3000) repairs.push_back({f, f % 2 ? 1 : 0});
  io_.work.workers = 1;
  const std::string one = repairAndCopy(file, repairs);
  for (const unsigned workers : {2u, 5u, 16u}) {
    SCOPED_TRACE(workers);
    io_.work.workers = workers;
    EXPECT_TRUE(repairAndCopy(file, repairs) == one);
  }
}

TEST(FlacFrameCoder, AFrameEncodedAloneIsTheWholeStreamsFrameButForItsNumber) {
  // The smallest block libFLAC takes, the usual one and the subset's
  // largest.
  for (const unsigned blockSize : {16u, 4096u, 4608u}) {
    SCOPED_TRACE(blockSize);
    FlacOptions options;
    options.compressionLevel = kFlacCompressionLevel;
    options.blockSize = blockSize;
    // The last frame short: encoded by an encoder set up for blocks of its
    // own length, its coefficients would be less precise than the whole
    // stream's.
    const std::uint64_t frames = 6 * blockSize + blockSize / 4;
    const std::string file = encodeFlac(options, frames, musicLike);
    std::vector<std::int32_t> interleaved(2 * frames);
    musicLike(0, static_cast<std::uint32_t>(frames), interleaved.data());
    std::vector<std::uint8_t> samples(4 * frames);
    for (std::size_t i = 0; i < interleaved.size(); ++i)
      writeLe16(samples.data() + 2 * i, static_cast<std::uint16_t>(interleaved[i]));

    FrameCoder coder;
    const std::vector<FlacFrameSpan> spans = flacFrames(file);
    ASSERT_EQ(spans.size(), 7u);
    for (std::size_t k = 0; k < spans.size(); ++k) {
      SCOPED_TRACE(k);
      std::vector<std::uint8_t> frame;
      const std::uint8_t* first = samples.data() + 4 * spans[k].firstSample;
      ASSERT_TRUE(coder.encode(first, spans[k].blockSize, blockSize, frame));
      ASSERT_TRUE(renumberFrame(frame, false, k));
      EXPECT_TRUE(std::string(frame.begin(), frame.end()) ==
                  file.substr(spans[k].offset, spans[k].length));
      EXPECT_TRUE(coder.decodesTo(frame, first, spans[k].blockSize));
      // Held to other samples (its last one raised), it fails.
      std::vector<std::uint8_t> other(first, first + 4 * spans[k].blockSize);
      other[other.size() - 1] ^= 0x40;
      EXPECT_FALSE(coder.decodesTo(frame, other.data(), spans[k].blockSize));
    }
  }
}

TEST_F(FlacSurgery, AnInputChangedSinceTheLoadIsCaught) {
  FLAC__StreamMetadata* room = padding(64);
  const std::string file = streamOf(20 * 4096, 4096, {room});
  FLAC__metadata_object_delete(room);
  const std::vector<FlacFrameSpan> spans = flacFrames(file);
  const struct {
    const char* what;
    std::size_t at;
  } cases[] = {
      {"a byte inside a frame that is copied", spans[12].offset + spans[12].length / 2},
      {"a frame header", spans[15].offset + 1},
      {"a padding byte", flacFirstFrame(file) - 10},
      // Far from the end of what lies outside the frames: a checksum that
      // let its first bytes fade would miss it.
      {"STREAMINFO's first byte", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(name_, file);
    ASSERT_TRUE(loadFlacRip(name_, true));
    record_ = RepairRecord();
    raiseSample(record_, 5, 0);
    const int fd = ::open(name_.c_str(), O_WRONLY);
    const char changed = static_cast<char>(file[c.at] ^ 0x01);
    ASSERT_EQ(::pwrite(fd, &changed, 1, static_cast<off_t>(c.at)), 1);
    ::close(fd);
    bool written = true;
    std::string why;
    copyInMemory(record_, written, why);
    EXPECT_FALSE(written);
    EXPECT_EQ(why, "the input changed while it was being repaired");
  }
  // Cut short, too.
  writeFile(name_, file);
  ASSERT_TRUE(loadFlacRip(name_, true));
  ASSERT_EQ(::truncate(name_.c_str(), static_cast<off_t>(spans[18].offset)), 0);
  bool written = true;
  std::string why;
  copyInMemory(record_, written, why);
  EXPECT_FALSE(written);
  EXPECT_EQ(why, "the input changed while it was being repaired");
}

TEST_F(FlacSurgery, TheCopysSignatureTakesUpFromTheLoadsWhereNoRepairCameBefore) {
  // 12 MiB of audio: snapshots at 4 and 8 MiB. A repair just past one, just
  // before one, in the last frame, and none at all; on the pool and as one
  // piece.
  constexpr std::uint64_t kFrames = 3 * (kSignatureSnapshotBytes / 4);
  const std::string file = streamOf(kFrames, 4096);
  constexpr std::uint64_t kAt4MiB = kSignatureSnapshotBytes / 4;
  const std::vector<std::vector<std::pair<std::uint64_t, int>>> cases = {
      {{kAt4MiB, 1}}, {{2 * kAt4MiB - 1, 0}}, {{kFrames - 1, 1}}, {}};
  for (const std::uint64_t pieceBytes : {std::uint64_t{256} << 10, std::uint64_t{1} << 40}) {
    io_.work.leastPieceBytes = pieceBytes;
    for (const auto& repairs : cases) {
      SCOPED_TRACE(repairs.empty() ? 0 : repairs.front().first);
      repairAndCopy(file, repairs);
      EXPECT_EQ(testFlac().signatureSnapshots.size(), 2u);
    }
  }
}

namespace {

// A stretch of a disc image read as a track is, and the samples (frame,
// channel) its scan then raises.
struct TrackRead {
  std::uint64_t first, count;
  std::vector<std::pair<std::uint64_t, int>> repairs;
};

bool loadDisc(const std::string& name, const FlacIo& io = FlacIo{}) {
  LoadFailure failure;
  return loadTestFlac(name, loadFlacDisc, io, &failure);
}

}  // namespace

// A disc image holds only the frames of the tracks read; its copy is the
// copy of the same stream decoded whole with the same repairs, byte for
// byte: the frames holding a repair are there whole to encode again (one
// straddling two tracks is decoded once, its first track's repair kept),
// and the signature decodes again the frames it does not hold, from the
// snapshot before the first repair or from the start.
TEST_F(FlacSurgery, ADiscImageReadTrackByTrackIsCopiedAsOneDecodedWhole) {
  // 6 MiB of audio: a snapshot of the signature at 4 MiB.
  constexpr std::uint64_t kAt4MiB = kSignatureSnapshotBytes / 4;
  constexpr std::uint64_t kFrames = kAt4MiB * 3 / 2;
  const std::string file = streamOf(kFrames, 4096);
  const struct {
    const char* what;
    std::vector<TrackRead> tracks;
  } cases[] = {
      {"two tracks meeting inside a frame, repaired on both sides of it",
       {{500'000, 700'000, {{kAt4MiB, 1}, {1'199'999, 0}}},
        {1'200'000, 200'000, {{1'200'000, 1}}}}},
      {"a repair in the second track only, past the snapshot",
       {{500'000, 700'000, {}}, {1'200'000, 200'000, {{1'300'001, 0}}}}},
      {"the last track to the end, repaired in its last frame",
       {{kFrames - 50'000, 50'000, {{kFrames - 1, 1}}}}},
      {"the first track, repaired in its first sample", {{0, 100'000, {{0, 0}}}}},
      {"a track read but not repaired", {{4096, 8192, {}}}},
      {"no track read", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::uint64_t, int>> all;
    for (const TrackRead& track : c.tracks)
      all.insert(all.end(), track.repairs.begin(), track.repairs.end());
    const std::string whole = repairAndCopy(file, all);
    const std::string image = imageSamples();
    // One worker decoding the stream as one piece, and several sharing out
    // many small pieces.
    for (const unsigned workers : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(workers) + " workers");
      io_.work.workers = workers;
      io_.work.leastPieceBytes = workers == 1 ? std::uint64_t{1} << 40 : std::uint64_t{64} << 10;
      ASSERT_TRUE(loadDisc(name_, io_));
      RepairRecord record;
      for (const TrackRead& track : c.tracks) {
        std::string why;
        ASSERT_TRUE(readFlacImageFrames(testImage(), testFlac(), track.first, track.count, &why))
            << why;
        for (const auto& [frame, channel] : track.repairs) raiseSample(record, frame, channel);
      }
      // Every frame reaching into a track read is held, as the whole decode
      // has it with the same repairs; no other frame is.
      for (std::size_t i = 0; i < testFlac().frames.size(); ++i) {
        const FlacFrame& frame = testFlac().frames[i];
        bool read = false;
        for (const TrackRead& track : c.tracks)
          read |= frame.firstSample < track.first + track.count &&
                  frame.firstSample + frame.blockSize > track.first;
        ASSERT_EQ(testFlac().held[i] != 0, read) << "frame " << i;
        const std::size_t at = std::size_t{kBlockAlign} * frame.firstSample;
        const std::size_t length = std::size_t{kBlockAlign} * frame.blockSize;
        if (read) {
          ASSERT_TRUE(std::memcmp(testImage().bytes.get() + kSampleBase + at, image.data() + at,
                                  length) == 0)
              << "frame " << i;
        }
      }
      bool written = false;
      std::string why;
      const std::string copy = copyInMemory(record, written, why);
      EXPECT_TRUE(written) << why;
      EXPECT_TRUE(copy == whole);
    }
    io_ = FlacIo{};
  }
}

// A repair in a frame the image does not hold cannot be encoded, and a
// frame that no longer decodes as it did at the load fails the read of its
// track, or the copy.
TEST_F(FlacSurgery, ADiscImagesFramesNotReadOrChangedSinceTheLoadFailTheCopy) {
  const std::string file = streamOf(100 * 4096, 4096);
  const std::vector<FlacFrameSpan> spans = flacFrames(file);
  writeFile(name_, file);
  std::string why;
  ASSERT_TRUE(loadDisc(name_));
  ASSERT_TRUE(readFlacImageFrames(testImage(), testFlac(), 10 * 4096, 4096, &why)) << why;
  RepairRecord record;
  raiseSample(record, 20 * 4096, 0);
  bool written = true;
  copyInMemory(record, written, why);
  EXPECT_FALSE(written);
  EXPECT_EQ(why, "a repaired frame was not read into the image");

  // A frame of the track changed, and a frame after the repair.
  for (const std::size_t changed : {std::size_t{30}, std::size_t{60}}) {
    SCOPED_TRACE(changed);
    writeFile(name_, file);
    ASSERT_TRUE(loadDisc(name_));
    const int fd = ::open(name_.c_str(), O_WRONLY);
    const std::size_t at = spans[changed].offset + spans[changed].length / 2;
    const char flipped = static_cast<char>(file[at] ^ 0x01);
    ASSERT_EQ(::pwrite(fd, &flipped, 1, static_cast<off_t>(at)), 1);
    ::close(fd);
    const bool read = readFlacImageFrames(testImage(), testFlac(), 25 * 4096, 10 * 4096, &why);
    EXPECT_EQ(read, changed != 30);
    if (!read) {
      EXPECT_EQ(why, "the input changed while it was being repaired");
      continue;
    }
    // The copy finds it as it copies the frame, or as it decodes it again
    // for the signature; the frame copied says so first.
    RepairRecord changedRecord;
    raiseSample(changedRecord, 27 * 4096, 1);
    copyInMemory(changedRecord, written, why);
    EXPECT_FALSE(written);
    EXPECT_EQ(why, "the input changed while it was being repaired");
  }
}

// On a file system whose times are coarse, a frame can be written over in
// the same tick as the load looked: the file's stamp does not move, and only
// the frame's own bytes tell. One byte of a frame changed and its CRC-16
// made right is a well-formed frame; the copy that would take it, and the
// track read that would decode it, both refuse it.
TEST_F(FlacSurgery, AFrameWrittenOverUnderAnUnmovedStampIsCaughtByItsBytes) {
  const std::string file = streamOf(80 * 4096, 4096, {});
  const std::vector<FlacFrameSpan> spans = flacFrames(file);
  const auto rewrite = [&](std::size_t index) {
    std::string frame = file.substr(spans[index].offset, spans[index].length);
    frame[frame.size() / 2] = static_cast<char>(frame[frame.size() / 2] ^ 0x01);
    const std::uint16_t crc =
        flacCrc16(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size() - 2);
    frame[frame.size() - 2] = static_cast<char>(crc >> 8);
    frame[frame.size() - 1] = static_cast<char>(crc & 0xff);
    const int fd = ::open(name_.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, frame.data(), frame.size(), static_cast<off_t>(spans[index].offset)),
              static_cast<ssize_t>(frame.size()));
    ::close(fd);
    // The times put back as they were: what a coarse clock leaves.
    ASSERT_TRUE(stampOf(testFlac().input.get(), &testFlac().stamp));
  };
  std::string why;
  bool written = true;

  writeFile(name_, file);
  ASSERT_TRUE(loadFlacRip(name_, true));
  rewrite(12);
  record_ = RepairRecord();
  raiseSample(record_, 5, 0);
  copyInMemory(record_, written, why);
  EXPECT_FALSE(written) << "the copy";
  EXPECT_EQ(why, "the input changed while it was being repaired");

  writeFile(name_, file);
  ASSERT_TRUE(loadDisc(name_));
  rewrite(30);
  EXPECT_FALSE(readFlacImageFrames(testImage(), testFlac(), 25 * 4096, 10 * 4096, &why))
      << "the track read";
  EXPECT_EQ(why, "the input changed while it was being repaired");
}
