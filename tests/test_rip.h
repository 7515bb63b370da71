// The FLAC rip the unit tests load in process, beside the test image of
// test_image.h.
#pragma once

#include <string>

#include "flac/flac_state.h"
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
