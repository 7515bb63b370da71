// Compares demo_fixed.wav with demo_clean.wav and tells, per shape, how many
// of the injected runs came back, and why runs of three can stay as they
// were. Fails if any good sample was changed.
#include <iostream>
#include <string>

#include "scan/pass_table.h"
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
  // A newcomer must not read the missing runs of three as a fault: they
  // are the price of the stride that keeps pass 2 fast on quiet music.
  const std::size_t three = 2;  // kDemoShapes[2] is "3"
  if (outcome.restored[three] < outcome.injected[three]) {
    const ScanPass pass2 = passTable(TrackMirrors)[2];
    std::cout << "  (" << outcome.injected[three] - outcome.restored[three]
              << " runs of three are left as they were, by design of the scan: only\n"
                 "  pass 2 repairs them, and only when it visits a run's first frame. Where\n"
                 "  a frame's score is at most "
              << pass2.threshold << ", pass 2 moves on " << pass2.stride
              << " frames at a time.\n"
                 "  Arriving three or four frames before a run, its window holds only the\n"
                 "  run's entry edge, which on quieter music scores no more than that, so\n"
                 "  the next step lands past the first frame. Visiting every frame would\n"
                 "  restore them at the cost of a slower pass.)\n";
  }
  std::cout << "Good samples changed: " << outcome.strayChanges << '\n';
  return outcome.strayChanges == 0 ? 0 : 1;
}
