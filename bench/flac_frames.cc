// Tells how much of a FLAC copy is the input's own: the number of frames,
// how many of them are byte for byte the input's frame at the same place,
// and how many differ (those the copy encoded again).
//
//   flac_frames INPUT.flac COPY.flac
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/flac_fixture.h"

namespace {

std::string contentOf(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: flac_frames INPUT.flac COPY.flac\n";
    return 2;
  }
  const std::string input = contentOf(argv[1]), copy = contentOf(argv[2]);
  const std::vector<FlacFrameSpan> before = flacFrames(input), after = flacFrames(copy);
  if (before.empty() || before.size() != after.size()) {
    std::cerr << "flac_frames: the two files do not have the same frames\n";
    return 1;
  }
  std::size_t same = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    same += copy.compare(after[i].offset, after[i].length, input, before[i].offset,
                         before[i].length) == 0;
  std::cout << before.size() << " " << same << " " << before.size() - same << "\n";
  return 0;
}
