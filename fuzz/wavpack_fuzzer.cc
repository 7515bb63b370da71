// The WavPack block walk and the copy by block surgery on arbitrary bytes:
// the input is a whole .wv file, or a .wv and its correction file joined
// by kCorrectionMark, each handed to the load through an in-memory file,
// with libwavpack decoding them under the sanitizers. Whatever the bytes,
// the load either keeps an image laid out as the canonical WAVE of what it
// decoded, or keeps nothing and says why in one known line. A stream that
// loads is then repaired in a sample or two and written by the surgery
// into memory: the copy, loaded again, must hold exactly the repaired
// image, and end in the input's bytes after its last block; or the copy
// fails with a reason the surgery gives and writes nothing of use.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "image/audio_image.h"
#include "image/load.h"
#include "repair/repair.h"
#include "wavpack/wavpack_load.h"
#include "wavpack/wavpack_state.h"
#include "wavpack/wavpack_write.h"

namespace {

// What the seeds put between a .wv and its correction file.
constexpr std::string_view kCorrectionMark("\0WVCFILE", 8);

void require(bool condition) {
  if (!condition) std::abort();
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool isKnownMessage(const std::string& line, const std::string& name) {
  for (const char* known :
       {"No valid CD audio data!", "File does not seem to be from CD Vandrel 2!"})
    if (line == known) return true;
  return line == "Could not open file " + name + "!" ||
         startsWith(line, "WavPack file " + name + " is damaged: ");
}

// Why a copy of a stream that loaded may still fail: a block that the
// encoder cannot make again as the stream's settings ask (a hybrid block
// without its profile, say).
bool isKnownCopyFailure(const std::string& why) {
  return why == "a repaired block could not be encoded" ||
         why == "a repaired block does not decode to the repaired samples";
}

struct MemoryFile {
  int fd = -1;
  std::string name;
  explicit MemoryFile(std::string_view bytes) {
    fd = ::memfd_create("wv", MFD_CLOEXEC);
    require(fd >= 0);
    require(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    name = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemoryFile() { ::close(fd); }
  std::string content() const {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    require(size >= 0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    require(::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    return bytes;
  }
};

struct Loaded {
  RipFile file, correction;
  AudioImage image;
  TrackId track = TrackNone;
  WavpackState state;
  LoadFailure failure;
};

bool load(const MemoryFile& main, const MemoryFile* correction, const FlacIo& io, Loaded& rip) {
  std::string why;
  require(openRip(main.name, rip.file, &why));
  if (correction != nullptr) require(openRip(correction->name, rip.correction, &why));
  return loadWavpackStream(rip.file, correction != nullptr ? &rip.correction : nullptr, main.name,
                           io, rip.image, rip.track, rip.state, &rip.failure);
}

// Raises a sample or two chosen by the input, writes the copy, and holds it
// to the repaired image.
void copyBySurgery(Loaded& rip, std::string_view mainBytes, bool hybrid, const FlacIo& io,
                   const std::uint8_t* data, std::size_t size) {
  const std::uint32_t frames = heldFrameCount(rip.image);
  RepairRecord record;
  if (frames > 0) {
    const TrackSamples track = ripSamplesOf(rip.image, rip.track);
    RepairState repairs(record);
    for (std::size_t i = 0; i < 2 && i < size; ++i) {
      repairs.currentChannel = static_cast<int>(i & 1);
      repairRun(track, repairs, 1,
                static_cast<std::uint32_t>((std::uint64_t{data[i]} * 7919 + size) % frames));
    }
  }
  const MemoryFile copy(""), copyCorrection("");
  std::string why;
  if (!writeWavpackCopy(copy.fd, hybrid ? copyCorrection.fd : -1, rip.image, rip.state, record,
                        &why)) {
    require(isKnownCopyFailure(why));
    return;
  }
  const std::string written = copy.content();
  const WavpackBytes& trailer = rip.state.trailer;
  require(written.size() >= trailer.length &&
          written.compare(written.size() - trailer.length, trailer.length,
                          mainBytes.substr(trailer.offset, trailer.length)) == 0);
  Loaded again;
  require(load(copy, hybrid ? &copyCorrection : nullptr, io, again));
  require(again.image.size == rip.image.size);
  require(std::memcmp(again.image.bytes.get(), rip.image.bytes.get(),
                      static_cast<std::size_t>(rip.image.size)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t mark = input.find(kCorrectionMark);
  const bool hybrid = mark != std::string_view::npos;
  const std::string_view mainBytes = hybrid ? input.substr(0, mark) : input;
  const MemoryFile main(mainBytes);
  const MemoryFile correction(hybrid ? input.substr(mark + kCorrectionMark.size()) : "");
  // Several workers, so that even these short streams are shared out.
  FlacIo io;
  io.work.workers = 1 + static_cast<unsigned>(size % 3);

  Loaded rip;
  if (!load(main, hybrid ? &correction : nullptr, io, rip)) {
    const std::string& line = rip.failure.message;
    require(!line.empty() && line.find('\n') == std::string::npos);
    require(isKnownMessage(line, main.name));
    require(rip.image.bytes == nullptr && !rip.state.active);
    return 0;
  }
  require(rip.state.active && rip.image.bytes != nullptr);
  require((rip.image.size - kCanonicalHeaderBytes) % kBlockAlign == 0);
  std::uint8_t header[kCanonicalHeaderBytes];
  writeCanonicalHeader(header, rip.image.declaredDataSize);
  require(std::memcmp(rip.image.bytes.get(), header, sizeof header) == 0);
  copyBySurgery(rip, mainBytes, rip.state.hybrid(), io, data, size);
  return 0;
}
