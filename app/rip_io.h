// The one place where a rip's format is told and its path chosen: a WAVE
// rip is loaded and written by image/, a FLAC rip by flac/. The run
// sequence loads and writes through these alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "flac/flac_state.h"
#include "image/audio_image.h"
#include "image/tracks.h"
#include "image/writer.h"

struct EmbeddedSheet;
struct LoadFailure;
struct RepairRecord;
struct RipFile;

// One rip as its run holds it from the load to the copy: the image, the
// track it was identified as (TrackNone for a disc image) and, for a FLAC
// rip, what the copy by frame surgery needs of the input, which stays open.
// The run owns it and hands it down; what it holds goes with it.
struct LoadedRip {
  AudioImage image;
  TrackId track = TrackNone;
  FlacState flac;
};

// Reads, checks and identifies the file open as `file` (named `name` in
// messages) into `rip`, replacing what it held. On failure keeps nothing,
// says why in `failure` and returns false. A FLAC file of no track's size
// gives `sheet` (when given) what its own CUESHEET block holds; any other
// file leaves it None.
bool loadImage(const RipFile& file, const std::string& name, LoadedRip& rip, LoadFailure* failure,
               EmbeddedSheet* sheet = nullptr);

// Opens `name` and loads it so: for tests and the fuzz target, which have
// no plan to take an open file from.
bool loadImage(const std::string& name, LoadedRip& rip, LoadFailure* failure,
               EmbeddedSheet* sheet = nullptr);

// How a disc image's file holds its samples: as its own first bytes tell
// (a WAVE or a FLAC file), or as raw 16-bit stereo PCM from byte 0,
// little-endian or big-endian, as its sheet's BINARY or MOTOROLA says.
enum class DiscImageForm { Told, RawLittleEndian, RawBigEndian };

// The same for a whole disc image: any length, rip.track TrackNone; a raw
// one through loadRawImage.
bool loadDiscImage(const RipFile& file, const std::string& name, LoadedRip& rip,
                   LoadFailure* failure, DiscImageForm form = DiscImageForm::Told);

// Decodes or reads a disc image's frames [first, first + count) into the
// image, when its track's turn comes: from its WAVE file
// (readWaveImageFrames) or its FLAC stream (readFlacImageFrames).
bool readImageFrames(LoadedRip& rip, std::uint64_t first, std::uint64_t count, std::string* err);

// The ending of the rip's copy: kFlacCopyEnding or kWaveCopyEnding.
std::string_view loadedCopyEnding(const LoadedRip& rip);

// Stores the rip's image as fixedCopyName(inputName) (a WAVE read from
// among other chunks as the original file with the repaired samples), or
// for a FLAC rip makes fixedCopyName(inputName, kFlacCopyEnding) by frame
// surgery on the input; false, with the reason in `err`, when that fails. A
// FLAC copy encodes again the frames holding a run of `record`, and gives
// the record's memory back.
bool writeFixedCopy(LoadedRip& rip, const std::string& inputName, RepairRecord& record,
                    std::string* err);
// The same, as `copyName`.
bool writeCopyAs(LoadedRip& rip, const std::string& copyName, RepairRecord& record,
                 std::string* err);

// What writes the rip's copy into a new file: its WAVE form, or the FLAC
// copy by frame surgery, which encodes again the frames holding a run of
// `record` and gives the record's memory back. `rip` and `record` must
// outlive it.
FillFunction copyFill(LoadedRip& rip, RepairRecord& record);
