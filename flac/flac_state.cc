// The FLAC state, the worker count and the frame checksum.
#include "flac/flac_state.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

FlacState flacState;
unsigned flacWorkers = 0;

unsigned flacWorkerCount() {
  if (flacWorkers != 0) return flacWorkers;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  const int count = CPU_COUNT(&cpus);
  // Each worker's encoder holds about half a MiB; past a dozen of them the
  // copy would grow beyond the image plus 16 MiB for little gain in time.
  constexpr unsigned kMostWorkers = 12;
  return count > 0 ? std::min(static_cast<unsigned>(count), kMostWorkers) : 1;
}

void releaseFlacState() {
  if (flacState.inputFd >= 0) ::close(flacState.inputFd);
  flacState = FlacState{};
}

std::uint64_t flacSampleChecksum(const std::uint8_t* samples, std::uint32_t count) {
  // Each 8-byte word (two sample pairs) is mixed in through a multiply and
  // rotate; a chain of these is fast and spreads any change over all bits.
  constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15u;
  std::uint64_t h = 0x243f6a8885a308d3u ^ count;
  std::uint32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    std::uint64_t word;
    std::memcpy(&word, samples + std::size_t{4} * i, sizeof word);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  if (i < count) {
    std::uint32_t last;
    std::memcpy(&last, samples + std::size_t{4} * i, sizeof last);
    h = (h ^ last) * kMultiplier;
    h ^= h >> 29;
  }
  // Every step is a bijection of h, so a change in one word always shows.
  h *= kMultiplier;
  return h ^ (h >> 32);
}
