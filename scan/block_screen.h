// A pass's screen (PassScreen in detect/screen_bounds.h) judged on the
// samples: on a whole block of frames at once for the scan, and on one
// frame for the frames judged again after a repair and for checking the
// block's judgement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "repair/sample.h"
#include "scan/block_flags.h"
#include "scan/pass_table.h"

// Whether the scan can take the pass's screen as it is: its window lies
// within the screens' reach and within the pass's.
bool screenFitsWindow(const ScanPass& pass);

struct Screened {
  std::int32_t score;
  bool call;
};

// The screen of one channel of the track's frame f, read through readSample.
Screened screenOne(const PassScreen& screen, const TrackSamples& track, std::uint32_t f,
                   int channel);

// The block screen for a pass, given it fits its window (AVX2 where
// avx2InUse(), cpu.h), and the score at
// or below which a frame is neither busy nor worth a call.
BlockScreen blockScreenFor(const ScanPass& pass);
std::int32_t quietScoreOf(const ScanPass& pass);
