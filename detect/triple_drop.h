// Pass 2's detector and the numbers of its rules that the scan's screen
// shares (see triple_drop.cc for the whole table).
#pragma once

#include <cstdint>

#include "detect/screen_bounds.h"
#include "repair/repair.h"

// Pass 2: three dropped samples at frames f .. f+2 of the current channel.
std::uint32_t detectTripleDrop(const TrackSamples& track, RepairState& repairs,
                               std::uint32_t frame);

// The edges, and 5R < 2S, which both accepting rules imply (4R < S does).
inline constexpr std::int32_t kTripleDropFallAbove = 14000;
inline constexpr std::int32_t kTripleDropRiseAbove = 11000;
inline constexpr std::int32_t kTripleDropRepairedTimes = 5;
inline constexpr std::int32_t kTripleDropScoreTimes = 2;

inline constexpr PassScreen kTripleDropScreen{.enabled = true,
                                              .scoreFrom = -2,
                                              .scoreTo = 4,
                                              .fallAbove = kTripleDropFallAbove,
                                              .run = 3,
                                              .riseAbove = kTripleDropRiseAbove,
                                              .repairedTimes = kTripleDropRepairedTimes,
                                              .scoreTimes = kTripleDropScoreTimes};
