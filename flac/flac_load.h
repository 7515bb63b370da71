// Loading a FLAC rip: the audio decoded into an AudioImage laid out as the
// canonical WAVE of the same samples, the track chosen by that WAVE's size,
// and the index of the input's metadata blocks and frames kept in flacState
// for the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "flac/flac_decode.h"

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

// Decodes the FLAC stream that starts at `markerAt` in the open file `fd` into audioImage,
// loadedTrack and flacState. The clean tracks and sizes of no track are decided from STREAMINFO's
// sample count without decoding when it gives one. On failure keeps nothing, says why in `failure`
// and returns false.
bool loadFlacImage(int fd, std::uint64_t markerAt, const std::string& name, LoadFailure* failure);

// Decodes the CD-audio FLAC stream at `markerAt` in `fd` frame by frame, in
// order, into `sink`, leaving the image and flacState alone: for comparing a
// file with the loaded rip. `frames` gets the number of samples, from
// STREAMINFO or counted. False when the stream is no sound CD-audio stream,
// cannot be read, or the sink stopped it.
bool readFlacSamples(int fd, std::uint64_t markerAt, const FlacFrameSink& sink,
                     std::uint64_t& frames);

// The same load for a stream of any length up to the longest track's,
// whatever track its length would make it: every frame is decoded and indexed for
// the copy, and loadedTrack stays TrackNone. For the tests and the fuzz
// target, which make copies of streams far shorter than a track.
bool loadFlacStream(int fd, std::uint64_t markerAt, const std::string& name, LoadFailure* failure);

// The longest canonical WAVE a disc image's audio can be laid out as: its
// data size must fit the header's 32 bits. A CD holds a fifth of it.
inline constexpr std::uint64_t kLongestDiscImage = 44 + std::uint64_t{0xFFFFFFFFu} / 4 * 4;

// The same load for a whole disc image: any length up to kLongestDiscImage,
// loadedTrack TrackNone; its tracks are laid out and told apart afterwards.
bool loadFlacDisc(int fd, std::uint64_t markerAt, const std::string& name, LoadFailure* failure);
