/*
 * Runs the command-line WavPack tools in a test's directory and takes the files they make apart in
 * memory. Encoding, verifying and decoding share one runner and judge success by exit status
 * alone. The stream helpers take a whole file as a string and return new data, leaving the
 * argument untouched. They rest on one walk over the block headers, which settles both where each
 * block lies and where the trailer begins.
 */
#include "tests/wavpack_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "image/audio_image.h"
#include "wavpack/wavpack_format.h"

namespace fs = std::filesystem;

namespace {

// The first executable match in PATH order wins. With no match the /usr/bin path is returned
// unchecked, so a missing tool shows only once it is run.
std::string onPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / tool;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "/usr/bin/" + tool;
}

const std::uint8_t* bytesOf(const std::string& file) {
  return reinterpret_cast<const std::uint8_t*>(file.data());
}

}  // namespace

RunResult runWavpackTool(const std::string& tool, const std::vector<std::string>& args,
                         const fs::path& dir) {
  return runProgram(onPath(tool), args, dir);
}

bool wavpackEncode(const fs::path& dir, const std::string& wave, const std::string& name,
                   const std::vector<std::string>& options) {
  std::vector<std::string> args = {"-q", "-y"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {wave, "-o", name});
  return runWavpackTool("wavpack", args, dir).exitStatus == 0;
}

bool wvunpackVerifies(const fs::path& dir, const std::string& name, std::string* output) {
  const RunResult r = runWavpackTool("wvunpack", {"-vm", name}, dir);
  if (output != nullptr) *output = r.out + r.err;
  return r.exitStatus == 0;
}

std::string wvunpackDecode(const fs::path& dir, const std::string& name) {
  const std::string out = ".decoded.wav";
  if (runWavpackTool("wvunpack", {"-q", "-y", name, "-o", out}, dir).exitStatus != 0) return {};
  std::string wave = readFile(dir / out);
  fs::remove(dir / out);
  return wave;
}

std::vector<FixtureBlock> wavpackBlocks(const std::string& file) {
  std::vector<FixtureBlock> blocks;
  for (std::size_t at = 0; at < file.size();) {
    WvBlockHeader header;
    // A refused header or a length that overruns the file ends the walk quietly, so a truncated
    // last block counts as trailer.
    if (parseWavpackHeader(bytesOf(file) + at, file.size() - at, header) != nullptr ||
        header.bytes > file.size() - at)
      break;
    blocks.push_back({at, header.bytes, header.index, header.samples, header.flags});
    at += header.bytes;
  }
  return blocks;
}

std::size_t wavpackTrailerAt(const std::string& file) {
  const std::vector<FixtureBlock> blocks = wavpackBlocks(file);
  return blocks.empty() ? 0 : blocks.back().offset + blocks.back().length;
}

std::string withoutChecksums(const std::string& file) {
  std::string out;
  for (const FixtureBlock& block : wavpackBlocks(file)) {
    std::string bytes = file.substr(block.offset, block.length);
    std::vector<WavpackSubBlock> subs;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Resizing can only cut a sub-block off the end, so a block whose last sub-block is not the
    // checksum is copied unchanged.
    if ((block.flags & kWvHasChecksum) != 0 && wavpackSubBlocks(p, bytes.size(), subs) &&
        !subs.empty() && subs.back().kind() == kWvIdBlockChecksum) {
      bytes.resize(subs.back().at);
      auto* w = reinterpret_cast<std::uint8_t*>(bytes.data());
      // The size field leaves out the block's first 8 bytes: a 100-byte block with its checksum at
      // 94 shrinks to 94 and stores 86.
      writeLe32(w + 4, static_cast<std::uint32_t>(bytes.size() - 8));
      writeLe32(w + 24, block.flags & ~kWvHasChecksum);
    }
    out += bytes;
  }
  return out + file.substr(wavpackTrailerAt(file));
}

std::string withBlock(const std::string& file, std::size_t i, const std::string& bytes) {
  // An index past the last block throws std::out_of_range. The replacement may differ in length,
  // which shifts everything after it.
  const FixtureBlock block = wavpackBlocks(file).at(i);
  std::string out = file;
  out.replace(block.offset, block.length, bytes);
  return out;
}
