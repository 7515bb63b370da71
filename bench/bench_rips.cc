// Writes the benchmark rips into a directory. The loud mix, the noise and
// the silence come out the same, bit for bit, wherever they are made (see
// signals.h); the smooth rip is the demo recording, whose sine waves come
// from the maths library. run.sh checks every rip against its recorded
// checksum before timing anything, so a machine that makes other bits says
// so instead of timing other work.
//
//   smooth.wav    "Lanterns Over The Weir" size, the demo recording with its
//                 injected drop-outs
//   loud.wav      same size, a loud mastered-music-like mix with drop-outs
//   noise.wav     same size, white noise over the whole 16-bit range
//   silence.wav   same size, digital silence
//   lowtide.wav   "Low Tide" size (the verdict without a scan)
//   rejected.wav  100,000,000 bytes, a valid header of no known track
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/signals.h"
#include "tools/demo_rip.h"

namespace {

// 23,000,000 frames make 92,000,044 bytes; 26,750,000 make 107,000,044; and
// 24,999,989 make 100,000,000.
constexpr std::uint32_t kLanternsFrames = 23'000'000;
constexpr std::uint32_t kLowTideFrames = 26'750'000;
constexpr std::uint32_t kRejectedFrames = 24'999'989;

bool write(const std::string& dir, const std::string& name, const Samples& samples) {
  const std::string path = dir + "/" + name;
  if (!writeWave(path, samples)) {
    std::cerr << "bench_rips: cannot write " << path << "\n";
    return false;
  }
  std::cout << "wrote " << path << "\n" << std::flush;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_rips DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  {
    Samples smooth = synthesizeRecording(kLanternsFrames);
    const std::size_t runs = injectDamage(smooth).size();
    std::cout << "smooth.wav: " << describe(measureSignal(smooth)) << "\n";
    std::cout << "smooth.wav: " << runs << " injected runs\n";
    if (!write(dir, "smooth.wav", smooth)) return 1;
  }
  {
    Samples loud = synthesizeLoudMix(kLanternsFrames);
    const std::size_t runs = injectDamage(loud).size();
    std::cout << "loud.wav: " << describe(measureSignal(loud)) << "\n";
    std::cout << "loud.wav: " << runs << " injected runs\n";
    if (!write(dir, "loud.wav", loud)) return 1;
  }
  {
    const Samples noise = synthesizeWhiteNoise(kLanternsFrames);
    std::cout << "noise.wav: " << describe(measureSignal(noise)) << "\n";
    if (!write(dir, "noise.wav", noise)) return 1;
  }
  if (!write(dir, "silence.wav", Samples(2 * static_cast<std::size_t>(kLanternsFrames)))) return 1;
  if (!write(dir, "lowtide.wav", Samples(2 * static_cast<std::size_t>(kLowTideFrames)))) return 1;
  if (!write(dir, "rejected.wav", Samples(2 * static_cast<std::size_t>(kRejectedFrames)))) return 1;
  return 0;
}
