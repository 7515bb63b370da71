#include "tests/test_rip.h"

#include <iostream>

#include "flac/flac_load.h"
#include "image/load.h"

FlacState& testFlac() {
  static FlacState flac;
  return flac;
}

void releaseTestRip() {
  releaseTestImage();
  testFlac() = FlacState{};
}

bool loadFlacRip(const std::string& name, bool anyLength, const FlacIo& io) {
  releaseTestRip();
  RipFile file;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  std::string why;
  LoadFailure failure;
  if (!openRip(name, file, &why) || !findFlacMarker(file, markerAt, isFlac) || !isFlac)
    return false;
  const bool loaded = anyLength ? loadFlacStream(file.fd, markerAt, name, io, testImage(),
                                                 testTrack(), testFlac(), &failure)
                                : loadFlacImage(file.fd, markerAt, name, io, testImage(),
                                                testTrack(), testFlac(), &failure);
  // What the program would print, for the tests that read it.
  if (!loaded) std::cout << failure.message << std::endl;
  return loaded;
}
