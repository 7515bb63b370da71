/*
 * Loads FLAC rips into the shared test image and track plus a FLAC state kept here for the whole
 * process. loadFlacRip picks the loader and loadTestFlac clears all three, then runs it once the
 * marker is found.
 */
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

bool loadTestFlac(const std::string& name, FlacLoad load, const FlacIo& io, LoadFailure* failure) {
  releaseTestRip();
  RipFile file;
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  std::string why;
  return openRip(name, file, &why) && findFlacMarker(file, markerAt, isFlac) && isFlac &&
         load(file.fd, markerAt, name, io, testImage(), testTrack(), testFlac(), failure);
}

bool loadFlacRip(const std::string& name, bool anyLength, const FlacIo& io) {
  LoadFailure failure;
  const auto image = [](int fd, std::uint64_t markerAt, const std::string& n, const FlacIo& i,
                        AudioImage& a, TrackId& t, FlacState& f, LoadFailure* why) {
    return loadFlacImage(fd, markerAt, n, i, a, t, f, why);
  };
  // The plus turns the captureless lambda into a plain function pointer, so both choices fit
  // FlacLoad.
  const bool loaded = loadTestFlac(name, anyLength ? loadFlacStream : +image, io, &failure);
  // What the program would print, for the tests that read it.
  if (!loaded) std::cout << failure.message << std::endl;
  return loaded;
}
