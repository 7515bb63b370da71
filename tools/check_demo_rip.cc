// Compares demo_fixed.wav with demo_clean.wav and tells, per shape, how many
// of the injected runs came back. Fails if any good sample was changed.
#include <iostream>
#include <string>

#include "tools/demo_rip.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: check_demo_rip DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  Samples clean, repaired;
  std::vector<DemoDamage> damage;
  if (!readWave(dir + "/demo_clean.wav", clean) || !readWave(dir + "/demo_fixed.wav", repaired) ||
      !readDamageList(dir + "/demo_damage.txt", damage)) {
    std::cerr << "check_demo_rip: cannot read the demo files in " << dir << "\n";
    return 1;
  }
  const DemoOutcome outcome = compareWithClean(clean, repaired, damage);
  std::cout << "\nInjected runs restored, by shape:\n";
  for (std::size_t i = 0; i < kDemoShapes.size(); ++i) {
    std::cout << "  " << kDemoShapes[i] << (kDemoShapes[i].size() == 1 ? "  " : "")
              << " samples: " << outcome.restored[i] << " of " << outcome.injected[i] << '\n';
  }
  std::cout << "Good samples changed: " << outcome.strayChanges << '\n';
  return outcome.strayChanges == 0 ? 0 : 1;
}
