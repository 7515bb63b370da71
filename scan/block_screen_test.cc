#include "scan/block_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "repair/sample.h"
#include "scan/cpu.h"
#include "scan/screen_rules.h"
#include "tests/test_image.h"

namespace {

// Three blocks' worth of recording that reaches every saturation the 16-bit
// loops have: full-scale noise (|d2| past 65535, steps past 32767), loud
// clipped music with drops in it, and near silence.
constexpr std::uint32_t kFrames = 3 * kBlockFrames + 40;

void makeHardImage(TrackId track) {
  makeTestImage(kFrames, track);
  std::uint32_t seed = 2024;
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    for (int ch = 0; ch < 2; ++ch) {
      seed = seed * 1664525u + 1013904223u;
      const std::int32_t noise = static_cast<std::int32_t>(seed >> 16) - 32768;
      std::int32_t v = 0;
      if (f < kBlockFrames) {
        v = noise;
      } else if (f < 2 * kBlockFrames) {
        const double music = 40000.0 * std::sin(f * (0.05 + 0.01 * ch)) + noise / 8.0;
        v = static_cast<std::int32_t>(std::fmax(-32768.0, std::fmin(32767.0, music)));
        if (f % 37 < 1 + f % 5 && v >= -16384) v -= 16384;
      } else {
        v = noise / 4096;
      }
      setSamples(ch, f, {v});
    }
  }
}

// The flags of frames first .. first + frames - 1 from the block screen for
// `pass`.
const BlockFlags& blockFlags(const ScanPass& pass, std::uint32_t first, std::uint32_t frames) {
  static BlockScratch scratch;
  static BlockFlags flags;
  const std::int32_t after = std::max(pass.screen.scoreTo + 1, pass.screen.run);
  const std::ptrdiff_t held = std::ptrdiff_t{frames} + kScreenBefore + after;
  const TrackSamples track = testSamples();
  const std::uint64_t at = samplePosition(first - kScreenBefore, 0);
  blockScreenFor(pass)(pass.screen, signedThreshold(pass), quietScoreOf(pass), track.bytes + at,
                       static_cast<std::size_t>(samplePosition(track.frames, 0) - at), frames, held,
                       scratch, flags);
  return flags;
}

std::uint8_t oneFlags(const ScanPass& pass, std::uint32_t f) {
  std::uint8_t flags = 0;
  for (int ch = 0; ch < 2; ++ch) {
    const Screened s = screenOne(pass.screen, testSamples(), f, ch);
    const auto bits = static_cast<std::uint8_t>((s.score > signedThreshold(pass) ? kBusyFlag : 0) |
                                                (s.call ? kCallFlag : 0));
    flags = static_cast<std::uint8_t>(flags | bits << (2 * ch));
  }
  return flags;
}

}  // namespace

TEST(BlockScreen, FlagsEveryFrameAsTheOneFrameScreenDoes) {
  // Whole blocks, and a short last one as the end of a recording gives.
  for (bool avx2 : {false, true}) {
    scanMayUseAvx2 = avx2;
    for (TrackId track : {TrackLanterns, TrackMirrors}) {
      makeHardImage(track);
      const auto table = passTable(track);
      for (std::size_t p = 0; p < table.size(); ++p) {
        SCOPED_TRACE(testing::Message()
                     << "AVX2 " << avx2 << ", track " << track << ", pass " << p);
        std::size_t busy = 0, called = 0;
        for (const auto& [first, frames] :
             {std::pair{3u, kBlockFrames}, std::pair{3u + kBlockFrames, kBlockFrames},
              std::pair{3u + 2 * kBlockFrames, kBlockFrames},
              std::pair{3u + 3 * kBlockFrames, 27u}}) {
          const BlockFlags& flags = blockFlags(table[p], first, frames);
          for (std::uint32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(flags.frame[i], oneFlags(table[p], first + i)) << "frame " << first + i;
            busy += (flags.frame[i] & (kBusyFlag | kBusyFlag << 2)) != 0;
            called += (flags.frame[i] & (kCallFlag | kCallFlag << 2)) != 0;
          }
          // The chunk bits of every whole chunk, as markChunk makes them.
          BlockFlags marked = flags;
          for (std::uint32_t c = 0; c < frames / kChunkFrames; ++c) {
            markChunk(marked, c);
            ASSERT_EQ(flags.busy[c], marked.busy[c]) << "chunk " << c;
            ASSERT_EQ(flags.called[c], marked.called[c]) << "chunk " << c;
          }
        }
        // The image gives each screen something to say both ways.
        EXPECT_GT(busy, 0u);
        EXPECT_LT(busy, static_cast<std::size_t>(kFrames));
        EXPECT_GT(called, 0u);
      }
    }
  }
  scanMayUseAvx2 = true;
}

TEST(BlockScreen, TheSwitchAloneChoosesTheForm) {
  // Off, every pass gets the portable loops, whatever the processor has;
  // on, a processor with AVX2 runs the AVX2 form for every pass of the
  // table, none falling back to the portable loops unnoticed.
  for (TrackId track : {TrackLanterns, TrackMirrors}) {
    const auto table = passTable(track);
    for (std::size_t p = 0; p < table.size(); ++p) {
      SCOPED_TRACE(testing::Message() << "track " << track << ", pass " << p);
      scanMayUseAvx2 = false;
      EXPECT_EQ(blockScreenFor(table[p]), screen_rules::plainBlockScreen(table[p].screen));
      scanMayUseAvx2 = true;
      if (cpuInfo().avx2) {
        const BlockScreen avx2 = screen_rules::avx2BlockScreen(table[p]);
        EXPECT_NE(avx2, nullptr);
        EXPECT_NE(avx2, screen_rules::plainBlockScreen(table[p].screen));
        EXPECT_EQ(blockScreenFor(table[p]), avx2);
      }
    }
  }
  scanMayUseAvx2 = true;
}
