// Writing the repaired image as a FLAC copy that carries over everything of
// the input rip but its audio.
#pragma once

#include <string>

// The encoder settings of every copy: the strongest compression, with the
// encoder decoding what it writes and comparing it to its input.
inline constexpr unsigned kFlacCompressionLevel = 8;
// A seek point every ten seconds, as a seek table is usually laid out.
inline constexpr unsigned kFlacSeekPointSpacing = 10 * 44100;

// Encodes audioImage's samples to `fd` (open for writing at offset 0,
// seekable): flacSource's ID3v2 tag, "fLaC", STREAMINFO with the repaired
// audio's MD5 signature and sample count, the carried blocks in their order,
// a new seek table where the input had one, the padding, then the frames.
// False when anything could not be encoded, verified or written.
bool encodeFlacCopy(int fd);
