// The one place where a rip's format is told and its path chosen: a WAVE
// rip is loaded and written by image/, a FLAC rip by flac/. The run
// sequence loads, writes and releases through these alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/writer.h"

struct EmbeddedSheet;
struct LoadFailure;
struct RepairRecord;
struct RipFile;

// Reads, checks and identifies the file open as `file` (named `name` in
// messages) into audioImage and loadedTrack (and, for a FLAC rip,
// flacState). On failure keeps nothing, says why in `failure` and returns
// false. A FLAC file of no track's size gives `sheet` (when given) what its
// own CUESHEET block holds; any other file leaves it None.
bool loadImage(const RipFile& file, const std::string& name, LoadFailure* failure,
               EmbeddedSheet* sheet = nullptr);

// Opens `name` and loads it so: for tests and the fuzz target, which have
// no plan to take an open file from.
bool loadImage(const std::string& name, LoadFailure* failure, EmbeddedSheet* sheet = nullptr);

// The same for a whole disc image: any length, loadedTrack TrackNone.
bool loadDiscImage(const RipFile& file, const std::string& name, LoadFailure* failure);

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
// false, with the reason in `err`, when that fails. A FLAC copy encodes
// again the frames holding a run of `record`, and gives the record's
// memory back.
bool writeFixedCopy(const std::string& inputName, RepairRecord& record, std::string* err);
// The same, as `copyName`.
bool writeCopyAs(const std::string& copyName, RepairRecord& record, std::string* err);

// What writes the loaded rip's copy into a new file: its WAVE form, or the
// FLAC copy by frame surgery, which encodes again the frames holding a run
// of `record` and gives the record's memory back.
FillFunction copyFill(RepairRecord& record);

// Frees the image and closes a FLAC input: the end of a run.
void releaseRip();
