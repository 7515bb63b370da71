// Pass 3's detector and the numbers of its rules that the scan's screen
// shares (see quadruple_drop.cc for the whole table).
#pragma once

#include <cstdint>

#include "detect/screen_bounds.h"
#include "repair/repair.h"

// Pass 3: four dropped samples at frames f .. f+3 of the current channel.
std::uint32_t detectQuadrupleDrop(const TrackSamples& track, RepairState& repairs,
                                  std::uint32_t frame);

// The edges and the one accepting rule, 4R < S.
inline constexpr std::int32_t kQuadrupleDropFallAbove = 15600;
inline constexpr std::int32_t kQuadrupleDropRiseAbove = 13900;
inline constexpr std::int32_t kQuadrupleDropRepairedTimes = 4;

inline constexpr PassScreen kQuadrupleDropScreen{.enabled = true,
                                                 .scoreFrom = -2,
                                                 .scoreTo = 5,
                                                 .fallAbove = kQuadrupleDropFallAbove,
                                                 .run = 4,
                                                 .riseAbove = kQuadrupleDropRiseAbove,
                                                 .repairedTimes = kQuadrupleDropRepairedTimes,
                                                 .scoreTimes = 1};
