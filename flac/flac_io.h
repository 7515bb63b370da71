// What a FLAC rip is read, decoded and copied through: the reads of its
// input and how its work is shared out on the pool. The program hands down
// the system's reads and one worker per CPU; tests and the fuzz target hand
// down their own, to show the bytes do not depend on them and that a
// failing read or task fails only what it is under.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/file_io.h"

// Called with each pool task's index before the task runs.
using TaskSeam = void (*)(std::size_t index);

struct FlacWork {
  // Threads the work is shared among; 0 takes one per CPU this process may
  // run on, at most 12.
  unsigned workers = 0;
  // A decode's pieces are no smaller than this (256 KiB): smaller ones would
  // cost more in decoders started than they share out. The fuzz target
  // makes it small, so that its short streams come apart into pieces too.
  std::uint64_t leastPieceBytes = std::uint64_t{256} << 10;
  // Null but in tests, which make it throw to show that a failing task
  // fails its batch and nothing more.
  TaskSeam taskSeam = nullptr;
};

// The number of threads work.workers stands for.
unsigned flacWorkerCount(const FlacWork& work);

struct FlacIo {
  FileIo file;
  FlacWork work;
};
