// Writes the demo rip into a directory: demo_clean.wav (the synthetic
// recording), demo.wav (the same with drop-outs) and demo_damage.txt.
#include <iostream>
#include <string>

#include "tools/demo_rip.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_demo_rip DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  Samples samples = synthesizeRecording(kDemoFrames);
  if (!writeWave(dir + "/demo_clean.wav", samples)) {
    std::cerr << "make_demo_rip: cannot write " << dir << "/demo_clean.wav\n";
    return 1;
  }
  const std::vector<DemoDamage> damage = injectDamage(samples);
  if (!writeWave(dir + "/demo.wav", samples) ||
      !writeDamageList(dir + "/demo_damage.txt", damage)) {
    std::cerr << "make_demo_rip: cannot write the demo rip in " << dir << "\n";
    return 1;
  }
  std::cout << "Demo rip " << dir << "/demo.wav: " << damage.size() << " injected runs\n";
  return 0;
}
