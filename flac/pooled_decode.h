// Decoding a FLAC rip's frames on the pool: the frames split at frame
// headers found near even offsets, each piece decoded by a decoder of its
// own straight into its place in the image, then held together (pieces
// that meet at their bytes and their samples) and the whole audio held to
// the MD5 signature, in order, on a thread of its own that follows the
// pieces as they are done.
#pragma once

#include <cstdint>

// Decodes the frames of the loaded stream (flacState's blocks and framesAt
// set) from `fd` into `samples`, room for `frames` sample pairs, and fills
// flacState's frame index. False, with the index left empty, when the
// stream does not come apart cleanly or anything of it fails to decode or
// check: the single decoder then decodes it and says what is wrong.
bool decodeFramesOnPool(int fd, std::uint8_t* samples, std::uint64_t frames);
