// Tells how much of a WavPack copy is the input's own: the number of
// blocks, how many of them are byte for byte the input's block at the same
// place, and how many differ (those the copy encoded again, and the one
// carrying the MD5 signature).
//
//   wavpack_blocks INPUT.wv COPY.wv
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "wavpack/wavpack_format.h"

namespace {

std::string contentOf(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Span {
  std::size_t offset, length;
};

std::vector<Span> blocksOf(const std::string& file) {
  std::vector<Span> blocks;
  for (std::size_t at = 0; at < file.size();) {
    WvBlockHeader header;
    if (parseWavpackHeader(reinterpret_cast<const std::uint8_t*>(file.data()) + at,
                           file.size() - at, header) != nullptr ||
        header.bytes > file.size() - at)
      break;
    blocks.push_back({at, header.bytes});
    at += header.bytes;
  }
  return blocks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: wavpack_blocks INPUT.wv COPY.wv\n";
    return 2;
  }
  const std::string input = contentOf(argv[1]), copy = contentOf(argv[2]);
  const std::vector<Span> before = blocksOf(input), after = blocksOf(copy);
  if (before.empty() || before.size() != after.size()) {
    std::cerr << "wavpack_blocks: the two files do not have the same blocks\n";
    return 1;
  }
  std::size_t same = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    same += copy.compare(after[i].offset, after[i].length, input, before[i].offset,
                         before[i].length) == 0;
  std::cout << before.size() << " " << same << " " << before.size() - same << "\n";
  return 0;
}
