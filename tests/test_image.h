// Small in-memory images for unit tests: a canonical header, a few frames,
// and a recorder that sees every repairRun call through the repair log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "repair/repair.h"

// A canonical 44-byte CD header declaring `declaredFrames` frames.
std::vector<std::uint8_t> canonicalHeader(std::uint32_t declaredFrames);

// A silent "Keep Watch Of Mirrors" rip (sparse) with single drops of -16384
// at the given (frame, channel) places.
void writeMirrorsRip(const std::filesystem::path& path,
                     const std::vector<std::pair<std::uint32_t, int>>& drops);

// The image the unit tests build, load and look at, and its track: what a
// run owns for one rip, here the test binary's, which makeTestImage and the
// loads start afresh.
AudioImage& testImage();
TrackId& testTrack();
// Frees the test image and forgets its track, between cases.
void releaseTestImage();

// Replaces testImage() with a canonical image of `frames` silent frames and
// sets testTrack().
void makeTestImage(std::uint32_t frames, TrackId track = TrackLanterns);

// The test image as the rip's run hands it to the scan: its frames, known
// as testTrack().
TrackSamples testSamples();

// Loads the named file as a WAVE rip into testImage() and testTrack(), as a
// run does once it has told the file is no FLAC rip; the image held before
// is released first.
// Its reads go through `io`.
bool loadWaveRip(const std::string& name, const FileIo& io = FileIo{});

// Writes `values` into `channel` from `firstFrame` on.
void setSamples(int channel, std::uint32_t firstFrame, std::initializer_list<std::int32_t> values);
void setSamples(int channel, std::uint32_t firstFrame, const std::vector<std::int32_t>& values);

// A copy of the whole buffer, to prove what changed and what did not.
std::vector<std::uint8_t> imageBytes();

// The image as it must be after a repair: `bytes` with `count` samples of
// `channel` from `start` on raised by 16384, wrapping as the repair does.
std::vector<std::uint8_t> withRunRaised(std::vector<std::uint8_t> bytes, int channel,
                                        std::uint32_t start, std::uint32_t count);

// Gives the channel other than `channel` a waveform of its own over frames
// 0 .. frames-1, which must stay untouched.
void fillOtherChannel(int channel, std::uint32_t frames);

// A murmur in both channels of frames 0 .. frames-1, a little different in
// each, so that a stray write in either shows.
void fillMurmur(std::uint32_t frames);

struct RepairCall {
  std::uint32_t count;
  std::uint32_t startFrame;
  int channel;
  bool operator==(const RepairCall&) const = default;
};

// A track's repair state over a record of its own, its log pointed at the
// recorder, whose lines it parses back.
class RepairRecorder {
 public:
  RepairRecorder();
  RepairRecorder(const RepairRecorder&) = delete;
  RepairRecorder& operator=(const RepairRecorder&) = delete;
  std::vector<RepairCall> calls() const;
  std::string text() const { return log_.str(); }

 private:
  std::ostringstream log_;

 public:
  RepairRecord record;
  RepairState state{record};
};

// WAVE files with other chunks around their samples, as converters and
// taggers write them. A chunk: its id, its size, `body` and the pad byte
// an odd size takes.
std::string waveChunk(const char* id, const std::string& body);
// The 16-byte format chunk of CD audio.
std::string cdFormatChunk();
// The LIST chunk ffmpeg writes before the samples: INFO with its ISFT.
std::string ffmpegListChunk();

// A WAVE file but its samples: the RIFF header, the chunks `before` (the
// format chunk among them), the data chunk's header declaring `dataSize`
// bytes; and after the samples their pad byte and the chunks `after`. The
// RIFF size covers them all.
struct ChunkedWave {
  std::string head, tail;
  std::uint32_t dataSize = 0;
  std::uint64_t size() const { return head.size() + dataSize + tail.size(); }
};
ChunkedWave chunkedWave(const std::string& before, std::uint32_t dataSize,
                        const std::string& after = "");
// Writes it with its samples a hole of zeros, taking no room.
void writeChunkedWave(const std::string& path, const ChunkedWave& wave);

// The 40-byte format chunk of WAVE_FORMAT_EXTENSIBLE that ffmpeg writes for
// CD audio with a channel layout: the plain fields with tag 0xFFFE, an
// extension of 22 bytes, 16 valid bits, `channelMask` and the PCM
// subformat.
std::string extensibleFormatChunk(std::uint32_t channelMask = 3);
// The same wave in RF64 form, as `ffmpeg -rf64 always` writes it: "RF64"
// and the data chunk declaring 0xFFFFFFFF, a ds64 chunk first giving the
// real sizes (and the sample count, and an empty table).
ChunkedWave rf64Wave(const std::string& before, std::uint32_t dataSize,
                     const std::string& after = "");
