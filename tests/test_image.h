// Small in-memory images for unit tests: a canonical header, a few frames,
// and a recorder that sees every repairRun call through the repair log.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "image/audio_image.h"

// A canonical 44-byte CD header declaring `declaredFrames` frames.
std::vector<std::uint8_t> canonicalHeader(std::uint32_t declaredFrames);

// Replaces audioImage with a canonical image of `frames` silent frames and
// sets loadedTrack; resets the repair state.
void makeTestImage(std::uint32_t frames, TrackId track = TrackLanterns);

// Writes `values` into `channel` from `firstFrame` on.
void setSamples(int channel, std::uint32_t firstFrame, std::initializer_list<std::int32_t> values);
void setSamples(int channel, std::uint32_t firstFrame, const std::vector<std::int32_t>& values);

// A copy of the whole buffer, to prove what changed and what did not.
std::vector<std::uint8_t> imageBytes();

struct RepairCall {
  std::uint32_t count;
  std::uint32_t startFrame;
  int channel;
  bool operator==(const RepairCall&) const = default;
};

// Points repairLog at itself for its lifetime and parses the lines back.
class RepairRecorder {
 public:
  RepairRecorder();
  ~RepairRecorder();
  std::vector<RepairCall> calls() const;
  std::string text() const { return log_.str(); }

 private:
  std::ostringstream log_;
};
