// The WavPack load and copy in process, on short streams the wavpack tool
// made: the copy's bytes are the same whatever the number of workers, its
// audio is the repaired image, and an input changed since the load fails
// the copy.
#include "wavpack/wavpack_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "image/load.h"
#include "tests/run_binary.h"
#include "tests/wavpack_fixture.h"
#include "tools/demo_rip.h"
#include "wavpack/wavpack_load.h"

namespace fs = std::filesystem;

namespace {

// Five seconds of the demo recording in a WavPack of `options`.
struct Stream {
  TempDir dir{"wavpack-write"};
  bool hybrid = false;
  explicit Stream(const std::vector<std::string>& options, bool withCorrection = false)
      : hybrid(withCorrection) {
    writeWave((dir / "a.wav").string(), synthesizeRecording(5 * 44100));
    EXPECT_TRUE(wavpackEncode(dir.path(), "a.wav", "a.wv", options));
  }
};

struct Loaded {
  RipFile file, correction;
  AudioImage image;
  TrackId track = TrackNone;
  WavpackState state;
};

bool load(const Stream& s, unsigned workers, Loaded& rip, const std::string& name = "a.wv") {
  std::string why;
  if (!openRip((s.dir / name).string(), rip.file, &why)) return false;
  if (s.hybrid && !openRip((s.dir / (name + "c")).string(), rip.correction, &why)) return false;
  FlacIo io;
  io.work.workers = workers;
  LoadFailure failure;
  const bool loaded = loadWavpackStream(rip.file, s.hybrid ? &rip.correction : nullptr, name, io,
                                        rip.image, rip.track, rip.state, &failure);
  EXPECT_TRUE(loaded) << failure.message << " " << failure.detail;
  return loaded;
}

// Raises a few samples as repairs would and records their runs: one at the
// start, one across a block boundary, one at the end.
RepairRecord repairSome(AudioImage& image, const WavpackState& state) {
  RepairRecord record;
  const std::uint32_t frames = heldFrameCount(image);
  const std::uint32_t boundary = static_cast<std::uint32_t>(state.blocks.at(1).firstSample);
  for (const std::uint32_t start : {0u, boundary - 2, frames - 3}) {
    for (std::uint32_t f = start; f < start + 3; ++f) {
      std::uint8_t* p = image.bytes.get() + kSampleBase + 4 * std::size_t{f};
      writeLe16(p, static_cast<std::uint16_t>(readLe16(p) + 0x4000));
    }
    record.runs.push_back({start, 3});
  }
  return record;
}

std::string copyOf(const Stream& s, unsigned workers, std::string* correctionCopy = nullptr) {
  Loaded rip;
  if (!load(s, workers, rip)) return {};
  RepairRecord record = repairSome(rip.image, rip.state);
  const fs::path out = s.dir / ("copy" + std::to_string(workers) + ".wv");
  const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  const int cfd =
      s.hybrid ? ::open((out.string() + "c").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644) : -1;
  std::string err;
  EXPECT_TRUE(writeWavpackCopy(fd, cfd, rip.image, rip.state, record, &err)) << err;
  EXPECT_EQ(rip.state.blocksEncoded, 3u);
  ::close(fd);
  if (cfd >= 0) ::close(cfd);
  if (correctionCopy != nullptr) *correctionCopy = readFile(out.string() + "c");
  return readFile(out);
}

}  // namespace

TEST(WavpackCopy, TheSameBytesWhateverTheNumberOfWorkers) {
  for (const bool hybrid : {false, true}) {
    SCOPED_TRACE(hybrid);
    const Stream s(hybrid ? std::vector<std::string>{"-b3", "-c", "-m"}
                          : std::vector<std::string>{"-m", "-x2"},
                   hybrid);
    std::string oneCorrection, sixCorrection;
    const std::string one = copyOf(s, 1, &oneCorrection), six = copyOf(s, 6, &sixCorrection);
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == six);
    EXPECT_TRUE(oneCorrection == sixCorrection);

    // Loaded again, the copy holds the repaired image, its signature right.
    Loaded original, copied;
    ASSERT_TRUE(load(s, 3, original));
    repairSome(original.image, original.state);
    fs::rename(s.dir / "copy1.wv", s.dir / "c.wv");
    if (hybrid) fs::rename(s.dir / "copy1.wvc", s.dir / "c.wvc");
    ASSERT_TRUE(load(s, 3, copied, "c.wv"));
    EXPECT_EQ(copied.image.size, original.image.size);
    EXPECT_EQ(0, std::memcmp(copied.image.bytes.get(), original.image.bytes.get(),
                             static_cast<std::size_t>(original.image.size)));
  }
}

TEST(WavpackCopy, AnInputChangedSinceTheLoadFailsTheCopy) {
  const Stream s({});
  Loaded rip;
  ASSERT_TRUE(load(s, 2, rip));
  RepairRecord record = repairSome(rip.image, rip.state);
  // A byte of a block no repair touched, changed on disk.
  const WavpackBlock& block = rip.state.blocks.at(3);
  const int writer = ::open((s.dir / "a.wv").c_str(), O_WRONLY);
  const std::uint8_t byte = 0x5a;
  ASSERT_EQ(::pwrite(writer, &byte, 1, static_cast<off_t>(block.main.offset + 100)), 1);
  ::close(writer);
  const int fd = ::open((s.dir / "copy.wv").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::string err;
  EXPECT_FALSE(writeWavpackCopy(fd, -1, rip.image, rip.state, record, &err));
  EXPECT_EQ(err, kInputChanged);
  ::close(fd);
}
