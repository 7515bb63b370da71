// The FLAC loading path on arbitrary bytes: the input is a whole file,
// handed to loadImage through an in-memory file, with libFLAC decoding it
// under the sanitizers. Whatever the bytes, the load either keeps an image
// laid out as the canonical WAVE of what it decoded, or keeps nothing and
// says why in one known line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "app/rip_io.h"
#include "image/audio_image.h"
#include "flac/flac_state.h"
#include "image/load.h"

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
  return line == "Could not open file " + name + "!" ||
         startsWith(line, "FLAC file " + name + " is damaged: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("rip", MFD_CLOEXEC);
  require(fd >= 0);
  require(::write(fd, data, size) == static_cast<ssize_t>(size));
  const std::string name = "/proc/self/fd/" + std::to_string(fd);

  std::ostringstream said;
  std::streambuf* console = std::cout.rdbuf(said.rdbuf());
  const bool loaded = loadImage(name);
  std::cout.rdbuf(console);
  ::close(fd);

  if (loaded) {
    require(said.str().empty());
    require(loadedTrack != TrackNone);
    const bool scanned = loadedTrack == TrackLanterns || loadedTrack == TrackMirrors;
    if (flacState.active) {
      require((audioImage.size - kCanonicalHeaderBytes) % kBlockAlign == 0);
      require(audioImage.declaredDataSize == audioImage.size - kCanonicalHeaderBytes);
      require(scanned == (audioImage.bytes != nullptr));
      if (scanned) {
        std::uint8_t header[kCanonicalHeaderBytes];
        writeCanonicalHeader(header, audioImage.declaredDataSize);
        for (std::size_t i = 0; i < kCanonicalHeaderBytes; ++i)
          require(audioImage.bytes[i] == header[i]);
      }
    }
  } else {
    const std::string line = said.str();
    require(!line.empty() && line.back() == '\n');
    require(line.find('\n') == line.size() - 1);
    require(isKnownMessage(line.substr(0, line.size() - 1), name));
    require(audioImage.bytes == nullptr && loadedTrack == TrackNone && !flacState.active);
  }
  releaseRip();
  return 0;
}
