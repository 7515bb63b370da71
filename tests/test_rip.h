// The FLAC rip the unit tests load in process, beside the test image of
// test_image.h.
#pragma once

#include <cstdint>
#include <string>

#include "flac/flac_io.h"
#include "flac/flac_state.h"
#include "image/load.h"
#include "tests/test_image.h"

// The FLAC state the unit tests load beside testImage(): what a run owns
// for one FLAC rip.
FlacState& testFlac();
// Frees the test image and closes the test FLAC state's input, between
// cases.
void releaseTestRip();

// Loads the named FLAC rip in process, as a run does once it has found
// "fLaC": into testImage(), testTrack() and testFlac(), released first.
// With `anyLength`, through loadFlacStream, for streams shorter than a
// track. Its reads and decodes go through `io`, which testFlac() keeps.
bool loadFlacRip(const std::string& name, bool anyLength = false, const FlacIo& io = FlacIo{});

// A FLAC load of the named file's stream (loadFlacImage, loadFlacStream,
// loadFlacDisc or one of the same form) into testImage(), testTrack() and
// testFlac(), released first: false, with `failure` set when the load said
// why, when the file is no FLAC file or the load failed.
using FlacLoad = bool (*)(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
                          AudioImage& image, TrackId& track, FlacState& flac, LoadFailure* failure);
bool loadTestFlac(const std::string& name, FlacLoad load, const FlacIo& io, LoadFailure* failure);
