// Disc images for the end-to-end tests: a whole CD's audio in one canonical
// WAVE, the tracks laid over it, the cue sheet a ripper writes beside it or
// the CUESHEET block it puts inside a FLAC, and the per-track rips the same
// audio would have been cut into.
#pragma once

#include <FLAC/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Frames here are frames of both channels (4 bytes of a CD WAVE), as in
// the rest of the tests; a cue sheet's "mm:ss:ff" counts CD frames of 588.
inline constexpr std::uint32_t kFramesPerSecond = 44100;
inline constexpr std::uint32_t kFramesPerCdFrame = 588;

struct DiscTrack {
  unsigned number = 0;
  // Where INDEX 01 and, where the track has a pregap, INDEX 00 stand in
  // the image, in frames from its first; whole CD frames.
  std::uint32_t index01 = 0;
  std::optional<std::uint32_t> index00;
};

struct DiscLayout {
  std::vector<DiscTrack> tracks;
  std::uint32_t frames = 0;  // the whole image
  // Track i runs from its INDEX 01 to the next one's, the last to the end.
  std::uint32_t end(std::size_t i) const {
    return i + 1 < tracks.size() ? tracks[i + 1].index01 : frames;
  }
};

// "mm:ss:ff" of a whole number of CD frames' worth of `frames`.
std::string cueTime(std::uint32_t frames);

// The cue sheet of `disc` with one FILE line naming `fileWord` (written as
// given: quoted or not), disc and track lines rippers add around it, lines
// ended by `eol`, and with `byteOrderMark` the UTF-8 mark in front.
std::string discCueSheet(const DiscLayout& disc, const std::string& fileWord,
                         const std::string& eol = "\n", bool byteOrderMark = false);

// The CUESHEET block a ripper embeds for `disc`: a CD sheet, each track
// at its INDEX 00 where it has one (else INDEX 01) with its indices
// relative to it, and the lead-out, track 170, at the end. Owned by the
// caller (FLAC__metadata_object_delete).
FLAC__StreamMetadata* discCueSheetBlock(const DiscLayout& disc);

// The per-track rip of frames [first, end) of the canonical WAVE `image`:
// a 44-byte canonical header and those samples.
std::string trackRip(const std::string& image, std::uint32_t first, std::uint32_t end);

// Writes `value` as the sample of `channel` in `frame` of the canonical
// WAVE `wave`.
void setSample(std::string& wave, std::uint32_t frame, int channel, std::int16_t value);

// A quiet murmur in both channels of frames [first, end), a little
// different in each, so that a sample moved or repaired there shows.
void fillQuietMurmur(std::string& wave, std::uint32_t first, std::uint32_t end);

using Drops = std::vector<std::pair<std::uint32_t, int>>;  // (frame, channel)

// Writes -16384 at each (first + frame, channel).
void writeDrops(std::string& wave, std::uint32_t first, const Drops& drops);
