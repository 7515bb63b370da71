// The one place where a rip's format is told and its path chosen: a WAVE
// rip is loaded and written by image/, a FLAC rip by flac/. The run
// sequence loads, writes and releases through these alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct EmbeddedSheet;
struct LoadFailure;

// Reads, checks and identifies the named file into audioImage and
// loadedTrack (and, for a FLAC rip, flacState). On failure keeps nothing,
// says why in `failure` and returns false. A FLAC file of no track's size
// gives `sheet` (when given) what its own CUESHEET block holds; any other
// file leaves it None.
bool loadImage(const std::string& name, LoadFailure* failure, EmbeddedSheet* sheet = nullptr);

// Prints what a failed load says: its line on standard output, its reason,
// where it has one, on standard error.
void printLoadFailure(const LoadFailure& failure);

// The copy the rip `name` would get, told from its first bytes as the load
// tells them: fixedCopyName with the FLAC or the WAVE ending.
std::string plannedCopyName(const std::string& name);

// The same for a whole disc image: any length, loadedTrack TrackNone.
bool loadDiscImage(const std::string& name, LoadFailure* failure);

// Decodes or reads a disc image's frames [first, first + count) into the
// image, when its track's turn comes: from its WAVE file
// (readWaveImageFrames) or its FLAC stream (readFlacImageFrames).
bool readImageFrames(std::uint64_t first, std::uint64_t count, std::string* err);

// The ending of the loaded rip's copy: kFlacCopyEnding or kWaveCopyEnding.
std::string_view loadedCopyEnding();

// Stores audioImage as fixedCopyName(inputName) (a WAVE read from among
// other chunks as the original file with the repaired samples), or for a
// FLAC rip makes
// fixedCopyName(inputName, kFlacCopyEnding) by frame surgery on the input;
// when that fails, prints "ERROR writing new file!" on standard output,
// "bitmend: cannot write NAME: REASON" on standard error, and returns false.
bool writeFixedCopy(const std::string& inputName);
// The same, as `copyName`.
bool writeCopyAs(const std::string& copyName);

// Frees the image and closes a FLAC input: the end of a run.
void releaseRip();
