// The table of tracks: every edge of every size range, from both sides.
#include "image/tracks.h"

#include <gtest/gtest.h>

TEST(TrackForSize, IdentifiesTracksBySizeClassBoundaries) {
  const struct {
    std::uint64_t size;
    TrackId track;
  } cases[] = {
      {92'000'044, TrackLanterns},
      {90'000'000, TrackNone},
      {90'000'001, TrackLanterns},
      {94'999'999, TrackLanterns},
      {95'000'000, TrackNone},
      {100'000'000, TrackNone},
      {75'000'001, TrackMirrors},
      {84'999'999, TrackMirrors},
      {75'000'000, TrackNone},
      {85'000'000, TrackNone},
      {105'000'000, TrackNone},
      {105'000'001, TrackLowTide},
      {109'999'999, TrackLowTide},
      {110'000'000, TrackNone},
      {125'000'000, TrackNone},
      {125'000'001, TrackEmber},
      {134'999'999, TrackEmber},
      {135'000'000, TrackNone},
      {0, TrackNone},
      {44, TrackNone},
      // Measured in 64 bits: 4 GiB + a Lanterns size is no track at all.
      {(1ull << 32) + 92'000'044, TrackNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(trackForSize(c.size), c.track);
  }
}
