// Pass 1's detector and the numbers of its rules that the scan's screen
// shares (see double_drop.cc for the whole table).
#pragma once

#include <cstdint>

#include "detect/screen_bounds.h"
#include "repair/repair.h"

// Pass 1: two dropped samples at frames f and f+1 of the current channel.
std::uint32_t detectDoubleDrop(const TrackSamples& track, RepairState& repairs,
                               std::uint32_t frame);

// The edges, the activity, and the two rules every accepting rule implies:
// 23R < 5S (the final test; 6R < S and 5R < S imply it) or R < 10000.
inline constexpr std::int32_t kDoubleDropFallAbove = 10000;
inline constexpr std::int32_t kDoubleDropRiseAbove = 11000;
inline constexpr std::int32_t kDoubleDropActivity = 55000;
inline constexpr std::int32_t kDoubleDropFinalRepairedTimes = 23;
inline constexpr std::int32_t kDoubleDropFinalScoreTimes = 5;
inline constexpr std::int32_t kDoubleDropRepairedBelow = 10000;
// On Mirrors a d2(3) in the correction's bands is scored raised, which
// takes at most this off R; the screen's bounds on R move by as much.
inline constexpr std::int32_t kDoubleDropMirrorsCorrection = kDropOffset;

inline constexpr PassScreen kDoubleDropScreen{.enabled = true,
                                              .scoreFrom = -2,
                                              .scoreTo = 3,
                                              .fallAbove = kDoubleDropFallAbove,
                                              .run = 2,
                                              .riseAbove = kDoubleDropRiseAbove,
                                              .scoreAbove = kDoubleDropActivity,
                                              .repairedTimes = kDoubleDropFinalRepairedTimes,
                                              .scoreTimes = kDoubleDropFinalScoreTimes,
                                              .slack = 0,
                                              .repairedBelow = kDoubleDropRepairedBelow};
inline constexpr PassScreen kDoubleDropScreenMirrors = [] {
  PassScreen screen = kDoubleDropScreen;
  screen.slack = kDoubleDropFinalRepairedTimes * kDoubleDropMirrorsCorrection;
  screen.repairedBelow = kDoubleDropRepairedBelow + kDoubleDropMirrorsCorrection;
  return screen;
}();
