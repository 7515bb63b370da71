// Loading a WavPack rip: its blocks walked (every header inside the file,
// in order, none missing or repeated), the CD format and the number of
// samples, the track chosen by the canonical WAVE's size as for a FLAC
// rip, then every block checked and decoded into an AudioImage laid out as
// that WAVE, with the index of the input kept in the rip's WavpackState
// for the copy. A hybrid rip is loaded with its correction file, and a
// lossy one without it is refused: its exact samples are not there. The
// image, the track and the state are the caller's: the run of the rip
// owns them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "flac/flac_decode.h"
#include "flac/flac_io.h"
#include "image/audio_image.h"
#include "image/tracks.h"
#include "wavpack/wavpack_state.h"

struct EmbeddedSheet;
struct LoadFailure;
struct RipFile;

// The endings of a WavPack rip's copy and of its correction file's copy.
inline constexpr std::string_view kWavpackCopyEnding = "_fixed.wv";
inline constexpr std::string_view kWavpackCorrectionCopyEnding = "_fixed.wvc";

// Whether the opened file is WavPack: it starts with a block's "wvpk".
bool isWavpackFile(const RipFile& file);

// Whether a file starting with these bytes (a WavPack block's header) is a
// hybrid stream, whose exact samples need its correction file.
bool isHybridWavpackHead(const std::uint8_t* head, std::size_t length);

// The name of the correction file beside `name`: "rip.wv" -> "rip.wvc".
std::string wavpackCorrectionName(const std::string& name);

// Loads the WavPack file open as `file` (and `correction`, its correction
// file, or null) into `image`, `track` and `state`, every read and decode
// through `io`, which `state` keeps for the copy. The clean tracks and the
// sizes of no track are decided from the block walk without decoding. On
// failure keeps nothing, says why in `failure` and returns false. For a
// stream of no track's size, `sheet` (when given) gets what its APEv2
// "Cuesheet" tag makes of a disc's tracks.
bool loadWavpackImage(const RipFile& file, const RipFile* correction, const std::string& name,
                      const FlacIo& io, AudioImage& image, TrackId& track, WavpackState& state,
                      LoadFailure* failure, EmbeddedSheet* sheet = nullptr);

// The same load for a stream of any length up to the longest track's:
// every block decoded and indexed, `track` TrackNone. For the tests and the
// fuzz target, whose streams are far shorter than a track.
bool loadWavpackStream(const RipFile& file, const RipFile* correction, const std::string& name,
                       const FlacIo& io, AudioImage& image, TrackId& track, WavpackState& state,
                       LoadFailure* failure);

// The same load for a whole disc image: any length up to a CD's, `track`
// TrackNone. Every block is checked, decoded and held to the MD5 signature,
// but none is kept: the image is laid out whole and holds no sample until
// readWavpackImageFrames decodes a scanned track's blocks into it.
bool loadWavpackDisc(const RipFile& file, const RipFile* correction, const std::string& name,
                     const FlacIo& io, AudioImage& image, TrackId& track, WavpackState& state,
                     LoadFailure* failure);

// Decodes the whole blocks holding image frames [first, first + count) of
// a disc image into `image` where it does not hold them yet; at once true
// when it was decoded whole. False with the reason in `err` when the range
// is not in the image or the input no longer reads as it did at the load.
bool readWavpackImageFrames(AudioImage& image, WavpackState& state, std::uint64_t first,
                            std::uint64_t count, std::string* err);

// Decodes the CD-audio WavPack stream open as `file` (with `correction`,
// its correction file, or null) block by block, in order, into `sink`,
// keeping nothing of it: for comparing a file with the loaded rip.
// `frames` gets the number of samples. False when the stream is no sound
// CD-audio stream, cannot be read, or the sink stopped it.
bool readWavpackSamples(const RipFile& file, const RipFile* correction, const FlacIo& io,
                        const FlacFrameSink& sink, std::uint64_t& frames);
