// WavPack files for the tests, made with the wavpack tool from WAVE rips
// and checked with wvunpack, and taken apart by hand: their blocks, the
// bytes after the last, and streams changed as damage or other encoders
// leave them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_binary.h"

// Runs `tool` (wavpack, wvunpack, wvtag), found on PATH, with `args` in
// `dir`.
RunResult runWavpackTool(const std::string& tool, const std::vector<std::string>& args,
                         const std::filesystem::path& dir);

// Encodes dir/wave as dir/name with `wavpack -q -y OPTIONS`; false when
// the tool failed.
bool wavpackEncode(const std::filesystem::path& dir, const std::string& wave,
                   const std::string& name, const std::vector<std::string>& options = {});

// `wvunpack -vm` of dir/name (with its correction file where it is beside
// it): whether it verified and its MD5 signature, where it holds one,
// matched.
bool wvunpackVerifies(const std::filesystem::path& dir, const std::string& name,
                      std::string* output = nullptr);

// The WAVE wvunpack decodes dir/name to; empty when it failed.
std::string wvunpackDecode(const std::filesystem::path& dir, const std::string& name);

// A block as it stands in a file.
struct FixtureBlock {
  std::size_t offset = 0, length = 0;
  std::uint64_t index = 0;
  std::uint32_t samples = 0;
  std::uint32_t flags = 0;
};
// The blocks from the start of `file` while "wvpk" stands there.
std::vector<FixtureBlock> wavpackBlocks(const std::string& file);
// Where the bytes after the last block start.
std::size_t wavpackTrailerAt(const std::string& file);

// The stream with every block's checksum sub-block taken out, as encoders
// that write none leave it.
std::string withoutChecksums(const std::string& file);
// Block `i`'s bytes replaced by `bytes`.
std::string withBlock(const std::string& file, std::size_t i, const std::string& bytes);
