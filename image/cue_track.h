// A track of a cue sheet as every reader of one lays it out (the text of a
// sheet, a FLAC image's CUESHEET block, the rules both are held to), and
// the CD frames its times count in.
#pragma once

#include <cstdint>
#include <optional>

// A cue sheet counts time in CD frames ("mm:ss:ff"): 75 a second, each
// 588 samples of each channel.
inline constexpr std::uint32_t kCueFramesPerSecond = 75;
inline constexpr std::uint32_t kSamplesPerCueFrame = 588;

struct CueTrack {
  unsigned number = 0;  // 1 to 99, increasing through the sheet
  // INDEX 01 and, where given, INDEX 00 (the start of the pregap), in CD
  // frames from the start of the track's FILE.
  std::uint32_t index01 = 0;
  std::optional<std::uint32_t> index00;
  // The line numbers of the TRACK and the INDEX 01 lines, for the messages
  // of checks made later against the audio.
  unsigned trackLine = 0;
  unsigned index01Line = 0;
};
