// The FLAC loading path and the copy by frame surgery on arbitrary bytes:
// the input is a whole file, handed to loadImage through an in-memory file,
// with libFLAC decoding it under the sanitizers. Whatever the bytes, the
// load either keeps an image laid out as the canonical WAVE of what it
// decoded, or keeps nothing and says why in one known line. A stream that
// loads, whatever its length, is then repaired in a sample or two and
// written by the surgery into memory; the copy must decode, its MD5
// signature checked, to exactly the repaired image. Loaded again as a disc
// image, with only the frames holding the repairs read into it, it must
// give the same copy byte for byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/rip_io.h"
#include "flac/flac_cuesheet.h"
#include "flac/flac_decode.h"
#include "flac/flac_load.h"
#include "flac/flac_state.h"
#include "flac/flac_write.h"
#include "flac/worker_pool.h"
#include "image/audio_image.h"
#include "image/load.h"
#include "image/tracks.h"
#include "repair/repair.h"
#include "tests/flac_fixture.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool isKnownMessage(const std::string& line, const std::string& name) {
  for (const char* known : {"Not a WAVE file!", "Invalid audio format!", "No valid CD audio data!",
                            "No wave data found", "File does not seem to be from CD Vandrel 2!"}) {
    if (line == known) return true;
  }
  // The load tells the file from its first bytes, so a mutation that
  // writes a WavPack block's mark at the start is a damaged WavPack rip.
  return line == "Could not open file " + name + "!" ||
         startsWith(line, "FLAC file " + name + " is damaged: ") ||
         startsWith(line, "WavPack file " + name + " is damaged: ");
}

std::string contentOf(int fd) {
  const off_t size = ::lseek(fd, 0, SEEK_END);
  require(size >= 0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  require(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// Opens `name` and finds its "fLaC"; false for a file that is no FLAC file.
bool openFlac(const std::string& name, RipFile& file, std::uint64_t& markerAt) {
  std::string why;
  bool isFlac = false;
  return openRip(name, file, &why) && findFlacMarker(file, markerAt, isFlac) && isFlac;
}

// Loads `name` as a disc image, reads the frames holding `repairs` into
// it, raises them, and writes the copy, with the workers of `io`; it must be
// `whole`, the copy of the stream decoded whole with the same repairs.
void copyDiscInPart(const std::string& name, const std::vector<std::uint32_t>& repairs,
                    const std::string& whole, const FlacIo& io) {
  RipFile file;
  std::uint64_t markerAt = 0;
  std::string why;
  LoadFailure failure;
  LoadedRip rip;
  FlacIo smallPieces = io;
  smallPieces.work.leastPieceBytes = 256;
  const bool loaded =
      openFlac(name, file, markerAt) &&
      loadFlacDisc(file.fd, markerAt, name, smallPieces, rip.image, rip.track, rip.flac, &failure);
  require(loaded);
  RepairRecord record;
  RepairState state(record);
  const TrackSamples disc = ripSamplesOf(rip.image, TrackNone);
  for (std::size_t i = 0; i < repairs.size(); ++i) {
    require(readFlacImageFrames(rip.image, rip.flac, repairs[i], 1, &why));
    state.currentChannel = static_cast<int>(i & 1);
    repairRun(disc, state, 1, repairs[i]);
  }
  const int out = ::memfd_create("disc-copy", MFD_CLOEXEC);
  require(out >= 0);
  require(writeFlacCopy(out, rip.image, rip.flac, record, &why));
  require(contentOf(out) == whole);
  ::close(out);
}

// Loads the stream in `name` whatever its length; when it loads, raises a
// sample or two chosen by the input, writes the copy and holds it to the
// image, and to the copy of the same stream loaded as a disc image.
void copyBySurgery(const std::string& name, const std::uint8_t* data, std::size_t size) {
  RipFile file;
  std::uint64_t markerAt = 0;
  LoadFailure failure;
  LoadedRip rip;
  // Several workers and pieces of a few hundred bytes: the decode of even
  // these short streams is shared among the pool. The copies share their
  // frames among the same workers.
  FlacIo io;
  io.work.workers = 1 + static_cast<unsigned>(size % 3);
  FlacIo smallPieces = io;
  smallPieces.work.leastPieceBytes = 256;
  const bool loaded =
      openFlac(name, file, markerAt) && loadFlacStream(file.fd, markerAt, name, smallPieces,
                                                       rip.image, rip.track, rip.flac, &failure);
  if (!loaded) return;
  const std::uint32_t frames = heldFrameCount(rip.image);
  RepairRecord record;
  std::vector<std::uint32_t> raised;
  if (frames > 0) {
    const TrackSamples track = ripSamplesOf(rip.image, rip.track);
    RepairState repairs(record);
    for (std::size_t i = 0; i < 2 && i < size; ++i) {
      raised.push_back(static_cast<std::uint32_t>((std::uint64_t{data[i]} * 7919 + size) % frames));
      repairs.currentChannel = static_cast<int>(i & 1);
      repairRun(track, repairs, 1, raised.back());
    }
  }
  const int out = ::memfd_create("copy", MFD_CLOEXEC);
  require(out >= 0);
  std::string err;
  require(writeFlacCopy(out, rip.image, rip.flac, record, &err));
  // The bytes after the input's last frame end the copy as they were.
  const std::string written = contentOf(out);
  const std::uint64_t trailer = rip.flac.fileEnd - rip.flac.trailerAt;
  require(written.size() >= trailer &&
          written.compare(written.size() - trailer, trailer,
                          reinterpret_cast<const char*>(data) + rip.flac.trailerAt, trailer) == 0);
  const DecodedFlac copy = decodeFlac(written.substr(0, written.size() - trailer));
  ::close(out);
  require(copy.ok && copy.streamInfo.total_samples == frames);
  require(copy.samples.size() == std::size_t{frames} * kBlockAlign);
  require(std::memcmp(copy.samples.data(), rip.image.bytes.get() + kSampleBase,
                      copy.samples.size()) == 0);
  rip = LoadedRip{};
  copyDiscInPart(name, raised, written, io);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("rip", MFD_CLOEXEC);
  require(fd >= 0);
  require(::write(fd, data, size) == static_cast<ssize_t>(size));
  const std::string name = "/proc/self/fd/" + std::to_string(fd);

  LoadFailure failure;
  LoadedRip rip;
  EmbeddedSheet sheet;
  const bool loaded = loadImage(name, rip, &failure, &sheet);
  const AudioImage& image = rip.image;
  // A sheet found in a file of no track's size has its tracks; one refused
  // says why in a line.
  if (sheet.kind == EmbeddedCueSheet::Found) {
    require(!loaded && !sheet.file.tracks.empty());
  } else {
    require(sheet.file.tracks.empty());
    require((sheet.kind == EmbeddedCueSheet::Invalid) ==
            (!sheet.why.empty() && sheet.why.find('\n') == std::string::npos));
  }

  if (loaded) {
    require(rip.track != TrackNone);
    const bool scanned = trackFacts(rip.track).scanned;
    if (rip.flac.active) {
      require((image.size - kCanonicalHeaderBytes) % kBlockAlign == 0);
      require(image.declaredDataSize == image.size - kCanonicalHeaderBytes);
      require(scanned == (image.bytes != nullptr));
      if (scanned) {
        std::uint8_t header[kCanonicalHeaderBytes];
        writeCanonicalHeader(header, image.declaredDataSize);
        for (std::size_t i = 0; i < kCanonicalHeaderBytes; ++i)
          require(image.bytes[i] == header[i]);
      }
    }
  } else {
    const std::string& line = failure.message;
    require(!line.empty() && line.find('\n') == std::string::npos);
    require(isKnownMessage(line, name));
    require(image.bytes == nullptr && rip.track == TrackNone && !rip.flac.active &&
            !rip.wavpack.active);
  }
  rip = LoadedRip{};

  copyBySurgery(name, data, size);
  ::close(fd);
  return 0;
}
