// A WAVE rip's bytes mapped privately from its file instead of read into
// new memory: the pages come straight from the page cache, nothing is
// zeroed or copied in, and only the pages a repair changes get copies of
// their own. While a mapping is held, a page it cannot give is read from
// the file instead, and where the file no longer holds it (cut short by
// another program) the run ends with a message instead of the SIGBUS that
// would kill it.
#pragma once

#include <cstdint>
#include <string>

#include "image/audio_image.h"

// The `size` bytes of the open file `fd` (named `name` in the message),
// mapped privately, readable and writable; null where the system cannot map
// it (the caller reads it instead). Freeing the bytes unmaps them and
// drops the guard.
ImageBytes mapFilePrivately(int fd, std::uint64_t size, const std::string& name);

// What a run prints when the mapped file fails under it, ahead of the end.
std::string mappedFileLostMessage(const std::string& name);

// Unmaps what mapFilePrivately gave and drops the guard (FreeImageBytes).
void unmapImageBytes(std::uint8_t* bytes, std::uint64_t size);
