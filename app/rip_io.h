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
#include "wavpack/wavpack_state.h"

struct EmbeddedSheet;
struct LoadFailure;
struct RepairRecord;
struct RipFile;

// One rip as its run holds it from the load to the copy: the image, the
// track it was identified as (TrackNone for a disc image) and, for a FLAC
// or WavPack rip, what the copy by frame or block surgery needs of the
// input, which stays open.
// The run owns it and hands it down; what it holds goes with it.
struct LoadedRip {
  AudioImage image;
  TrackId track = TrackNone;
  FlacState flac;
  WavpackState wavpack;
};

// Reads, checks and identifies the file open as `file` (named `name` in
// messages) into `rip`, replacing what it held. On failure keeps nothing,
// says why in `failure` and returns false. A FLAC file of no track's size
// gives `sheet` (when given) what its own CUESHEET block holds; any other
// file leaves it None; so does a WavPack file's APEv2 Cuesheet tag. A
// hybrid WavPack rip is loaded with `correction`, its correction file, open
// (null where there is none).
bool loadImage(const RipFile& file, const std::string& name, LoadedRip& rip, LoadFailure* failure,
               EmbeddedSheet* sheet = nullptr, const RipFile* correction = nullptr);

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
                   LoadFailure* failure, DiscImageForm form = DiscImageForm::Told,
                   const RipFile* correction = nullptr);

// Decodes or reads a disc image's frames [first, first + count) into the
// image, when its track's turn comes: from its WAVE file
// (readWaveImageFrames), its FLAC stream (readFlacImageFrames) or its
// WavPack blocks (readWavpackImageFrames).
bool readImageFrames(LoadedRip& rip, std::uint64_t first, std::uint64_t count, std::string* err);

// The ending of the rip's copy: kFlacCopyEnding, kWavpackCopyEnding or
// kWaveCopyEnding.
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
// The same for a rip that may be hybrid WavPack: its correction file's
// copy is `correctionCopyName`, written by the same pass, and the two are
// put in place only once both are whole.
bool writeCopiesAs(LoadedRip& rip, const std::string& copyName,
                   const std::string& correctionCopyName, RepairRecord& record, std::string* err);
// Writes the copy (and a hybrid WavPack rip's correction file's copy) in
// full under temporaries, left in `copy` and `correction` to be put in
// place; false, with the reason in `err`, when either could not be
// written. commitCopies puts them in place, the correction file's first.
bool stageCopies(LoadedRip& rip, const std::string& copyName, const std::string& correctionCopyName,
                 RepairRecord& record, StagedFile* copy, StagedFile* correction, std::string* err);
bool commitCopies(const LoadedRip& rip, StagedFile& copy, StagedFile& correction, std::string* err);

// What writes the rip's copy into a new file: its WAVE form, or the FLAC
// or WavPack copy by surgery, which encodes again the frames or blocks
// holding a run of `record` and gives the record's memory back. `rip` and
// `record` must outlive it. A hybrid WavPack rip's copy needs its
// correction file's beside it (writeCopiesAs): this fill refuses it.
FillFunction copyFill(LoadedRip& rip, RepairRecord& record);
