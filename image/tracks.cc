// The table of tracks and its two lookups.
#include "image/tracks.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// One row per TrackId, in the enum's order, so a track's row is found by
// its number. The size ranges do not overlap; TrackNone's is empty.
constexpr TrackFacts kTracks[] = {
    {TrackNone, 1, 0, "", false},
    {TrackLowTide, 105'000'001, 109'999'999, "Low Tide", false},
    {TrackLanterns, 90'000'001, 94'999'999, "Lanterns Over The Weir", true},
    {TrackMirrors, 75'000'001, 84'999'999, "Keep Watch Of Mirrors", true},
    {TrackEmber, 125'000'001, 134'999'999, "Ember", false},
};

constexpr bool rowsFollowTheEnum() {
  for (std::size_t i = 0; i < std::size(kTracks); ++i) {
    if (static_cast<std::size_t>(kTracks[i].track) != i) return false;
  }
  return true;
}
static_assert(rowsFollowTheEnum());
static_assert(std::size(kTracks) == TrackEmber + 1);

}  // namespace

TrackId trackForSize(std::uint64_t fileSize) {
  for (const TrackFacts& row : kTracks) {
    if (fileSize >= row.firstSize && fileSize <= row.lastSize) return row.track;
  }
  return TrackNone;
}

std::uint64_t largestRipSize() {
  std::uint64_t largest = 0;
  for (const TrackFacts& row : kTracks) largest = std::max(largest, row.lastSize);
  return largest;
}

const TrackFacts& trackFacts(TrackId track) {
  const std::size_t at = static_cast<std::size_t>(track);
  return at < std::size(kTracks) ? kTracks[at] : kTracks[TrackNone];
}
