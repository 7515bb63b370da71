// Loading a FLAC rip: the audio decoded into an AudioImage laid out as the
// canonical WAVE of the same samples, the track chosen by that WAVE's size,
// and the index of the input's metadata blocks and frames kept in the rip's
// FlacState for the copy. The image, the track and the state are the
// caller's: the run of the rip owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "flac/flac_decode.h"
#include "flac/flac_io.h"
#include "flac/flac_state.h"
#include "image/audio_image.h"
#include "image/cue_sheet.h"
#include "image/tracks.h"

struct EmbeddedSheet;
struct LoadFailure;
struct RipFile;

// Where "fLaC" must stand in a file that starts with `head` (its first
// `length` bytes): 0, or just past an ID3v2 tag in front of it, which
// taggers add. A file is a FLAC rip when "fLaC" is found there.
std::uint64_t flacMarkerOffset(const std::uint8_t* head, std::size_t length);

// Whether the opened file is a FLAC rip, and where its "fLaC" stands; false
// when the read of the marker failed.
bool findFlacMarker(const RipFile& file, std::uint64_t& markerAt, bool& isFlac);

// The FNV-1a checksum of the bytes outside the frames (in front of them and
// after them), by which the copy tells that the input changed since the
// load: its start, and a step over `length` more bytes.
inline constexpr std::uint64_t kOutsideChecksumStart = 0xcbf29ce484222325u;
std::uint64_t outsideChecksumStep(std::uint64_t h, const std::uint8_t* bytes, std::size_t length);

// The size of the canonical 44-byte-header WAVE holding `frames` frames,
// which is what identifies the track of a FLAC rip.
std::uint64_t canonicalWaveSize(std::uint64_t frames);

// The most samples a compact disc holds. Its positions are time codes of
// minutes (two digits), seconds and frames (75 a second), the latest being
// 99:59:74, so the audio from 00:00:00 to a lead-out there is 449,999 CD
// frames of 588 samples: just under 100 minutes, well past the 80 that a
// disc plays. A stream longer than that is no CD's, whatever its sheet.
inline constexpr std::uint64_t kMostCdSamples = std::uint64_t{449'999} * kSamplesPerCueFrame;

// Decodes the FLAC stream that starts at `markerAt` in the open file `fd` into `image`,
// `track` and `flac`, every read and decode through `io`, which `flac` keeps for the
// frames read later and the copy. The clean tracks and sizes of no track are decided from
// STREAMINFO's sample count without decoding when it gives one. On failure keeps nothing, says why
// in `failure` and returns false. For a stream of no track's size, `sheet` (when given) gets what
// its CUESHEET block, or without one its CUESHEET tag, read with the other blocks, makes of a
// disc's tracks. A stream of more than
// kMostCdSamples fails as kNotFromAlbum, saying so in the failure's detail, before its frames are
// decoded, or where STREAMINFO gives no count, once they pass that many.
bool loadFlacImage(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
                   AudioImage& image, TrackId& track, FlacState& flac, LoadFailure* failure,
                   EmbeddedSheet* sheet = nullptr);

// Decodes the CD-audio FLAC stream at `markerAt` in `fd` frame by frame, in
// order, into `sink`, keeping nothing of it: for comparing a file with the
// loaded rip. `frames` gets the number of samples, from
// STREAMINFO or counted. False when the stream is no sound CD-audio stream,
// cannot be read, or the sink stopped it.
bool readFlacSamples(int fd, std::uint64_t markerAt, const FlacIo& io, const FlacFrameSink& sink,
                     std::uint64_t& frames);

// The same load for a stream of any length up to the longest track's,
// whatever track its length would make it: every frame is decoded and indexed for
// the copy, and `track` stays TrackNone. For the tests and the fuzz
// target, which make copies of streams far shorter than a track.
bool loadFlacStream(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
                    AudioImage& image, TrackId& track, FlacState& flac, LoadFailure* failure);

// The same load for a whole disc image: any length up to kMostCdSamples,
// `track` TrackNone; its tracks are laid out and told apart afterwards.
// Every frame is decoded, held to the CD format and the MD5 signature and
// indexed, but none is kept: the image is laid out whole (a CD's audio fits
// the canonical header's 32-bit size) and holds no frame until
// readFlacImageFrames decodes a scanned track's into it.
bool loadFlacDisc(int fd, std::uint64_t markerAt, const std::string& name, const FlacIo& io,
                  AudioImage& image, TrackId& track, FlacState& flac, LoadFailure* failure);

// The loaded stream's frames as its index has them, for decoding them again.
FlacFrames loadedFlacFrames(const FlacState& flac);

// Decodes the whole frames holding image frames [first, first + count) of
// a disc image into `image`, on the pool, where it does not hold them yet
// (`flac` records what it holds); at once true when it was decoded whole.
// False with the reason in `err` when the range is not in the image or the
// input no longer decodes as it did at the load.
bool readFlacImageFrames(AudioImage& image, FlacState& flac, std::uint64_t first,
                         std::uint64_t count, std::string* err);
