// Writing the repaired image beside the input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "image/file_io.h"

// What the name of every temporary beside a copy starts with; six random
// letters and digits follow.
inline constexpr std::string_view kTemporaryPrefix = ".bitmend-";

// The endings of the copy's name, by the copy's format.
inline constexpr std::string_view kWaveCopyEnding = "_fixed.wav";
inline constexpr std::string_view kFlacCopyEnding = "_fixed.flac";

// The copy's name: in the last path component, skip leading dots, cut at
// the last dot after them (only the file's type goes), append `ending`; the
// directory part is kept. "./song.wav" -> "./song_fixed.wav",
// "my.song.wav" -> "my.song_fixed.wav", ".hidden.wav" -> "hidden_fixed.wav".
std::string fixedCopyName(const std::string& inputName, std::string_view ending = kWaveCopyEnding);

// Fills a new file, open for writing on `fd` at offset 0; false when any
// part of it could not be written, with the reason in `err` where it has one
// (a fill that leaves it empty gets errno's).
using FillFunction = std::function<bool(int fd, std::string* err)>;

// Creates `path` through a temporary file in the same directory: `fill`
// writes it, and it is renamed over `path` only once `fill` succeeded and
// the file closed. On failure the temporary file is removed, an existing
// file at `path` is left as it was, and false is returned with the reason
// of the first step that failed in `err`: the system's (strerror) or the
// fill's own. The file gets
// the permissions the umask gives a new file (0666 less the umask).
//
// The temporary is an unnamed file (O_TMPFILE), so a run killed while
// writing leaves nothing; it gets a name, ".bitmend-XXXXXX" beside `path`,
// only once complete, for the moment of the rename. Where the file system
// refuses unnamed files the temporary is that named file from the start,
// removed on SIGINT, SIGTERM and SIGHUP; and so it is from the start
// where io.triesUnnamedTemporary is false, as tests set it.
bool writeFileReplacing(const std::string& path, const FillFunction& fill, std::string* err,
                        const FileIo& io = FileIo{});

class TemporaryGuard;

// A file written in full under a temporary beside its path, not yet in
// place: so that two files (a disc image's copy and its sheet's) are both
// complete before either replaces anything. Destroyed uncommitted, the
// temporary goes and the path is left as it was.
class StagedFile {
 public:
  StagedFile();
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Renames the temporary over the path; false, with the reason in `err`,
  // when it could not be put in place (the path is then left as it was).
  bool commit(std::string* err);

 private:
  friend bool stageFile(const std::string&, const FillFunction&, StagedFile*, std::string*,
                        const FileIo&);
  friend bool placeUnnamedFile(int, const std::string&, std::string*);
  void discard();

  std::string path_;
  // The unnamed temporary, open; or the named one's name.
  int fd_ = -1;
  std::string temporary_;
  std::unique_ptr<TemporaryGuard> guard_;
};

// Writes `path`'s new content through `fill` into a temporary as
// writeFileReplacing does, and leaves it in `staged` for commit; false,
// with the temporary gone and the reason in `err`, when the fill failed.
bool stageFile(const std::string& path, const FillFunction& fill, StagedFile* staged,
               std::string* err, const FileIo& io = FileIo{});

// The same for a file that is `size` bytes from memory.
bool writeFileReplacing(const std::string& path, const std::uint8_t* bytes, std::uint64_t size,
                        std::string* err, const FileIo& io = FileIo{});

// Puts the unnamed file open on `fd` (made with O_TMPFILE in `path`'s
// directory, and filled) in place as `path`, as writeFileReplacing puts its
// own: named, then renamed over `path`. Closes `fd` either way; false, with
// the reason in `err`, when it could not be put in place (`path` is then
// left as it was).
bool placeUnnamedFile(int fd, const std::string& path, std::string* err);

// Writes all `size` bytes to `fd`, retrying short writes; false on an error,
// with its reason in `err` (left as it is when it already holds one).
bool writeAll(int fd, const std::uint8_t* bytes, std::uint64_t size, std::string* err);

// The same at `offset` in the file, which leaves the file's position as it
// was.
bool writeAllAt(int fd, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t offset,
                std::string* err);

// The full path of `name` with its directory resolved (symbolic links,
// "." and ".."), the last component kept as it is: the file a rename onto
// `name` would replace. A directory that cannot be resolved is taken as
// written, made absolute.
std::string resolvedPath(const std::string& name);
