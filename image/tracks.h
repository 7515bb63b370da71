// The tracks of the album a rip can be, and everything the program knows of
// each: the file sizes that identify it, the title it is shown by, and
// whether it is scanned. Only two tracks have faulty samples to repair; the
// others' verdict rests on their size alone, so their samples are never
// read. The loads, the run and the fuzzers all take these facts from here.
#pragma once

#include <cstdint>

enum TrackId {
  TrackNone,  // nothing loaded
  TrackLowTide,
  TrackLanterns,
  TrackMirrors,
  TrackEmber,
};

struct TrackFacts {
  TrackId track;
  // The sizes, inclusive, of a WAVE rip of this track; a FLAC rip is
  // measured as the canonical WAVE file of its samples.
  std::uint64_t firstSize, lastSize;
  // As the console names it: "File treated as: TITLE" for a scanned track,
  // "TITLE does not have any incorrect samples!" for the others.
  const char* title;
  bool scanned;
};

// The track a file of this size is, or TrackNone.
TrackId trackForSize(std::uint64_t fileSize);

// The largest file size any track has: no rip, whatever its container, is
// longer than the canonical WAVE of this many bytes.
std::uint64_t largestRipSize();

// The row of `track`. TrackNone's has no sizes, an empty title and is not
// scanned.
const TrackFacts& trackFacts(TrackId track);
