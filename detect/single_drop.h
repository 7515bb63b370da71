// Pass 0's detector and the numbers of its rules that the scan's screen
// shares (see single_drop.cc for the whole table).
#pragma once

#include <cstdint>

#include "detect/screen_bounds.h"
#include "repair/repair.h"

// Pass 0: one dropped sample at frame f of the current channel.
std::uint32_t detectSingleDrop(const TrackSamples& track, RepairState& repairs,
                               std::uint32_t frame);

// The edges (Mirrors also takes a fall above 3000 where x(0) < -32000), the
// activity, and the two rules every accepting rule implies: 2R < S + 4000,
// or R < 70000 (Mirrors' own rules ask for R below 57300 and 44700).
inline constexpr std::int32_t kSingleDropFallAbove = 4000;
inline constexpr std::int32_t kSingleDropFallAboveMirrors = 3000;
inline constexpr std::int32_t kSingleDropRiseAbove = 6000;
inline constexpr std::int32_t kSingleDropRiseAboveMirrors = 5000;
inline constexpr std::int32_t kSingleDropActivity = 50000;
inline constexpr std::int32_t kSingleDropSlack = 4000;
inline constexpr std::int32_t kSingleDropRepairedBelow = 70000;

// The screen of pass 0 on every track but Mirrors, and on Mirrors.
inline constexpr PassScreen kSingleDropScreen{.enabled = true,
                                              .scoreFrom = -2,
                                              .scoreTo = 2,
                                              .fallAbove = kSingleDropFallAbove,
                                              .run = 1,
                                              .riseAbove = kSingleDropRiseAbove,
                                              .scoreAbove = kSingleDropActivity,
                                              .repairedTimes = 2,
                                              .scoreTimes = 1,
                                              .slack = kSingleDropSlack,
                                              .repairedBelow = kSingleDropRepairedBelow};
inline constexpr PassScreen kSingleDropScreenMirrors = [] {
  PassScreen screen = kSingleDropScreen;
  screen.fallAbove = kSingleDropFallAboveMirrors;
  screen.riseAbove = kSingleDropRiseAboveMirrors;
  return screen;
}();
