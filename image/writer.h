// Writing the repaired image beside the input.
#pragma once

#include <cstdint>
#include <string>

// The copy's name: in the last path component, skip leading dots, cut at
// the next dot, append "_fixed.wav"; the directory part is kept.
// "./song.wav" -> "./song_fixed.wav", "my.song.wav" -> "my_fixed.wav".
std::string fixedCopyName(const std::string& inputName);

// Writes `size` bytes to `path` through a temporary file in the same
// directory, renamed over `path` only once every byte is written and the
// file closed. On failure the temporary file is removed, an existing file
// at `path` is left as it was, and false is returned.
bool writeFileReplacing(const std::string& path, const std::uint8_t* bytes, std::uint64_t size);

// Stores audioImage as fixedCopyName(inputName); prints
// "ERROR writing new file!" when that fails.
void writeFixedCopy(const std::string& inputName);
