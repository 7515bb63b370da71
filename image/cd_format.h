// The one audio format every rip holds, whatever its container: CD audio,
// two 16-bit channels at 44,100 frames a second. The WAVE header checks and
// the canonical header, the FLAC load, the frame encoder's settings and the
// playing time of a frame all read it here.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kCdChannels = 2;
inline constexpr std::uint32_t kCdBitsPerSample = 16;
inline constexpr std::uint32_t kCdSampleRate = 44100;  // frames a second
// A frame holds one sample of each channel: four bytes.
inline constexpr std::uint32_t kBlockAlign = kCdChannels * kCdBitsPerSample / 8;
inline constexpr std::uint32_t kCdBytesPerSecond = kCdSampleRate * kBlockAlign;
