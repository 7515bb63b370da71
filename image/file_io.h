// The system calls under a rip's reads and copies, and whether the writer
// tries an unnamed temporary: what the loads and the writers are handed,
// and what a loaded image keeps for its later reads. The program hands
// down the system's own; tests hand down failing, short or refusing ones
// to prove a load or a copy never goes on with bytes it did not get.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// A positioned read with pread's contract: it may return fewer bytes than
// asked, 0 at the end of the file, or -1 with errno set.
using ReadAtFunction = ssize_t (*)(int fd, void* out, std::size_t count, off_t offset);

// A copy between two files with copy_file_range's contract. Where it fails
// as on a kernel or file system that cannot copy between the two (EXDEV,
// ENOSYS, EINVAL, EOPNOTSUPP), the bytes are read and written instead.
using CopyRangeFunction = ssize_t (*)(int in, off_t* inAt, int out, off_t* outAt, std::size_t count,
                                      unsigned flags);

struct FileIo {
  // Under every read a load makes, and every later read of its input.
  ReadAtFunction readAt = ::pread;
  // Under a WAVE disc image's copy, for the bytes it did not read.
  CopyRangeFunction copyRange = ::copy_file_range;
  // Whether writeFileReplacing tries an unnamed temporary first; false
  // runs the named temporary that file systems without O_TMPFILE get.
  bool triesUnnamedTemporary = true;
};

// What the system keeps of a file's having been written: its size and the
// times its content and its inode last changed, to the nanosecond where the
// file system keeps them. A write moves them, and the change time cannot be
// set back by hand.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0, modifiedNanoseconds = 0;
  std::int64_t changed = 0, changedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
