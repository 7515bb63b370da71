// What every form of the screens shares (internal to scan/): the shapes of
// the pass table they are unrolled for, the rules' pieces in 32 bits, and
// how block_screen.cc finds the portable (screen_plain.cc) and the AVX2
// (screen_avx2.cc) block screen of a shape.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "repair/repair.h"
#include "scan/block_flags.h"
#include "scan/pass_table.h"

// The screens' shapes (scoreFrom, scoreTo, run) of the pass table, each
// with its own unrolled loops in every form of the screen; any other shape
// takes them from the screen at run time (<0, 0, 0>). The name tells whose
// screen the shape is.
#define BITMEND_SCREEN_SHAPES(X) \
  X(SingleDrop, -2, 2, 1)        \
  X(DoubleDrop, -2, 3, 2)        \
  X(TripleDrop, -2, 4, 3)        \
  X(QuadrupleDrop, -2, 5, 4)     \
  X(Pair, 0, 1, 2)

namespace screen_rules {

// A sample at or above this has no room for the 16384 a drop took.
inline constexpr std::int32_t kRoom = 16384;

// How many |d2| a group's quiet test looks at: its 32 frames' terms, at
// most 32 + 7, in whole vectors.
inline constexpr std::ptrdiff_t kGroupReach = kGroupFrames + 8;

// What raising x(0) .. x(run-1) by 16384 adds to d2(k).
constexpr std::int32_t raisedBend(std::int32_t k, std::int32_t run) {
  auto raised = [run](std::int32_t j) { return j >= 0 && j < run ? kDropOffset : 0; };
  return raised(k - 1) - 2 * raised(k) + raised(k + 1);
}

// The bounds of a screen's rules that are not in use, as ones every window
// meets: a step is at most 65535, R and S at most 8 * 131070.
inline std::int32_t innerStepBelowOf(const PassScreen& s) {
  return s.innerStepBelow != 0 ? s.innerStepBelow : INT32_MAX;
}
inline std::int32_t repairedBelowOf(const PassScreen& s) {
  return s.repairedTimes != 0 ? s.repairedBelow : INT32_MAX;
}

// Whether any of `count` flag bytes (a multiple of 8) has kCallFlag.
inline bool anyCalled(const std::uint8_t* flags, std::ptrdiff_t count) {
  std::uint64_t called = 0;
  for (std::ptrdiff_t part = 0; part < count; part += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, flags + part, sizeof eight);
    called |= eight;
  }
  return (called & 0x0101010101010101ull * kCallFlag) != 0;
}

// The screen's shape as template arguments (From, To, Run) lets the score's
// terms and the room tests unroll; <0, 0, 0> takes them from the screen.
template <int From, int To, int Run>
struct ShapeOf {
  explicit ShapeOf(const PassScreen& s)
      : from(Run != 0 ? From : s.scoreFrom),
        to(Run != 0 ? To : s.scoreTo),
        run(Run != 0 ? Run : s.run) {}
  std::int32_t from, to, run;
};

inline bool isShape(const PassScreen& s, std::int32_t from, std::int32_t to, std::int32_t run) {
  return s.scoreFrom == from && s.scoreTo == to && s.run == run;
}

// The portable block screen of the screen's shape: plain loops the compiler
// vectorises, for every machine (screen_plain.cc).
BlockScreen plainBlockScreen(const PassScreen& screen);

// The AVX2 block screen of the pass's shape, or null where the program was
// built without it or its 16-bit lanes cannot hold the pass's bounds
// exactly (screen_avx2.cc). Only for a processor with AVX2.
BlockScreen avx2BlockScreen(const ScanPass& pass);

}  // namespace screen_rules
