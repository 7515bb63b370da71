// The repaired copy's name, its write through a temporary file that only
// takes the name once complete, and the reason a failed write gives.
#include "image/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Keeps the first reason a write failed for: the steps after it (a close,
// the removal of the temporary) only follow from it.
void noteFirst(std::string* err, const std::string& why) {
  if (err != nullptr && err->empty()) *err = why;
}

// Notes errno's reason for the call that just failed; false, for the
// caller's return.
bool systemFailure(std::string* err) {
  noteFirst(err, std::strerror(errno));
  return false;
}

// The signals an interrupted write answers; any other ends the run as it
// would anywhere else.
constexpr int kWriteSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds kWriteSignals back for its lifetime: one that comes meanwhile is
// delivered when it ends.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kWriteSignals) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The temporary files being written, for the signal handler: an
// interrupted run must not leave them behind. A disc's two copies stand
// complete side by side before either is renamed, so there are slots for
// more than one.
constexpr std::size_t kPendingSlots = 4;
char pendingTemporaries[kPendingSlots][4096];
volatile std::sig_atomic_t pendingInSlot[kPendingSlots] = {};

extern "C" void removeTemporaryAndDie(int signal) {
  for (std::size_t i = 0; i < kPendingSlots; ++i)
    if (pendingInSlot[i]) ::unlink(pendingTemporaries[i]);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

// Holds SIGINT, SIGTERM and SIGHUP handlers for the lifetime of a named
// temporary: from its creation until it is renamed into place or removed.
class TemporaryGuard {
 public:
  // A signal the run was started ignoring (nohup's SIGHUP, a shell's
  // SIGINT for a background job) stays ignored: the handler takes only
  // those whose disposition was the default, which would have ended the
  // run anyway.
  TemporaryGuard() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      installed_[i] = sigaction(kWriteSignals[i], nullptr, &previous_[i]) == 0 &&
                      (previous_[i].sa_flags & SA_SIGINFO) == 0 &&
                      previous_[i].sa_handler == SIG_DFL &&
                      sigaction(kWriteSignals[i], &action, nullptr) == 0;
    }
  }
  ~TemporaryGuard() {
    if (slot_ < kPendingSlots) pendingInSlot[slot_] = 0;
    for (std::size_t i = 0; i < kSignalCount; ++i)
      if (installed_[i]) sigaction(kWriteSignals[i], &previous_[i], nullptr);
  }

  // From here until the guard ends, a signal removes `path`. With every
  // slot taken (more temporaries at once than the run ever has) it is not
  // recorded, and a signal leaves it.
  void track(const std::vector<char>& path) {
    for (slot_ = 0; slot_ < kPendingSlots && pendingInSlot[slot_]; ++slot_) {}
    if (slot_ == kPendingSlots) return;
    char* const into = pendingTemporaries[slot_];
    const std::size_t length = std::min(path.size(), sizeof pendingTemporaries[0]);
    std::memcpy(into, path.data(), length);
    into[sizeof pendingTemporaries[0] - 1] = '\0';
    pendingInSlot[slot_] = 1;
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

 private:
  static constexpr std::size_t kSignalCount = std::size(kWriteSignals);
  struct sigaction previous_[kSignalCount] {};
  bool installed_[kSignalCount] = {};
  std::size_t slot_ = kPendingSlots;
};

namespace {

// ".bitmend-XXXXXX" in `path`'s directory: the temporary's name, as
// mkstemp wants it. Short and of a fixed length, so that any copy name the
// file system takes can be written (a name built from the copy's would be
// longer than the longest the copy's may be), and hidden, so that no glob
// of rips names one that a killed run left.
std::string temporaryPattern(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, baseStart) + std::string(kTemporaryPrefix) + "XXXXXX";
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Runs `fill`; a fill that fails without saying why gets errno's reason,
// or a plain one when errno has none.
bool fillNotingFailure(const FillFunction& fill, int fd, std::string* err) {
  errno = 0;
  std::string why;
  if (fill(fd, &why)) return true;
  noteFirst(err, !why.empty() ? why
                 : errno != 0 ? std::strerror(errno)
                              : "the copy could not be made");
  return false;
}

// Gives the unnamed file open on `fd` a free name made from `pattern`.
// linkat, unlike mkstemp, does not choose the name: it fails on one that
// is taken, and another is tried.
bool linkUnderFreeName(int fd, const std::string& pattern, std::string& name, std::string* err) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t state = static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                        (static_cast<std::uint64_t>(::getpid()) << 40);
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = pattern.substr(0, pattern.size() - 6);
    for (int i = 0; i < 6; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      name += kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) return systemFailure(err);
  }
  return systemFailure(err);
}

// The named temporary, where the file system has no unnamed files: a named
// file from the start, removed by the guard's handlers when a signal ends
// the run. SIGKILL or a power cut leaves it.
bool stageNamedTemporary(const std::string& path, const FillFunction& fill,
                         std::string* temporaryName, std::unique_ptr<TemporaryGuard>* guardOut,
                         std::string* err) {
  const std::string pattern = temporaryPattern(path);
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');

  auto guard = std::make_unique<TemporaryGuard>();
  int fd = -1;
  {
    // Signals wait while the file is created and recorded, so there is no
    // moment when it exists unrecorded.
    const SignalsHeld held;
    fd = ::mkstemp(temporary.data());
    if (fd >= 0) guard->track(temporary);
  }
  if (fd < 0) return systemFailure(err);

  // mkstemp creates the file private to its owner; the copy gets the
  // permissions any new file of this user would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 || systemFailure(err);
  ok = fillNotingFailure(fill, fd, err) && ok;
  ok = (::close(fd) == 0 || systemFailure(err)) && ok;
  if (!ok) {
    ::unlink(temporary.data());
    return false;
  }
  *temporaryName = temporary.data();
  *guardOut = std::move(guard);
  return true;
}

}  // namespace

StagedFile::StagedFile() = default;

StagedFile::~StagedFile() {
  discard();
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  guard_.reset();
  path_.clear();
}

bool StagedFile::commit(std::string* err) {
  if (err != nullptr) err->clear();
  bool ok = true;
  if (fd_ >= 0) {
    // From the link to the rename the temporary has its name: a signal then
    // waits until the name is gone again, renamed over the path or removed,
    // and ends the run only after that. (Only SIGKILL in these few system
    // calls can leave the name behind.)
    const SignalsHeld held;
    std::string temporary;
    const bool linked = linkUnderFreeName(fd_, temporaryPattern(path_), temporary, err);
    // The link needs the open file; a write error that only the close
    // reports still keeps the copy from replacing the older one.
    ok = (::close(fd_) == 0 || systemFailure(err)) && linked;
    fd_ = -1;
    ok = ok && (std::rename(temporary.c_str(), path_.c_str()) == 0 || systemFailure(err));
    if (linked && !ok) ::unlink(temporary.c_str());
  } else if (!temporary_.empty()) {
    ok = std::rename(temporary_.c_str(), path_.c_str()) == 0 || systemFailure(err);
    if (ok) temporary_.clear();
  } else {
    noteFirst(err, "nothing was staged");
    ok = false;
  }
  discard();
  return ok;
}

bool stageFile(const std::string& path, const FillFunction& fill, StagedFile* staged,
               std::string* err, const FileIo& io) {
  if (err != nullptr) err->clear();
  staged->discard();
  // An unnamed file needs O_TMPFILE from the kernel and the file system
  // (refused with EOPNOTSUPP, EISDIR or EINVAL where missing), and /proc to
  // be linked in by. Where it cannot be had, the named temporary does the
  // same job short of SIGKILL; where the directory itself is the problem,
  // that fails too and says so. The mode is 0666 less the umask, as for any
  // new file (O_TMPFILE applies the umask, or the directory's default ACL,
  // as O_CREAT does). Read-write, as mkstemp gives it, so that a fill gets
  // the same kind of descriptor on both ways.
  //
  // The unnamed file keeps a run killed while writing, SIGKILL included,
  // from leaving a part of the copy in the directory; after a power cut the
  // file system frees it when it is next mounted. No fsync: the run
  // promises that the name holds the older copy or the whole new one, never
  // a part, against the run's own end and its write errors; against a
  // power cut the file system's ordering of the rename after the data is
  // what every other program writing this way gets, and waiting for the
  // disk would lengthen every run.
  if (io.triesUnnamedTemporary && ::access("/proc/self/fd", X_OK) == 0) {
    const int fd = ::open(directoryOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (!fillNotingFailure(fill, fd, err)) {
        ::close(fd);
        return false;
      }
      staged->path_ = path;
      staged->fd_ = fd;
      return true;
    }
  }
  std::string temporary;
  std::unique_ptr<TemporaryGuard> guard;
  if (!stageNamedTemporary(path, fill, &temporary, &guard, err)) return false;
  staged->path_ = path;
  staged->temporary_ = std::move(temporary);
  staged->guard_ = std::move(guard);
  return true;
}

namespace {

// Writes all `size` bytes, at `offset` when it is not negative, else at the
// file's position; short writes are retried.
bool writeEvery(int fd, const std::uint8_t* bytes, std::uint64_t size, off_t offset,
                std::string* err) {
  while (size > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
    const ssize_t written =
        offset < 0 ? ::write(fd, bytes, chunk) : ::pwrite(fd, bytes, chunk, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return systemFailure(err);
    if (written == 0) {
      noteFirst(err, "nothing was written");
      return false;
    }
    bytes += written;
    size -= static_cast<std::uint64_t>(written);
    if (offset >= 0) offset += written;
  }
  return true;
}

}  // namespace

bool writeAll(int fd, const std::uint8_t* bytes, std::uint64_t size, std::string* err) {
  return writeEvery(fd, bytes, size, -1, err);
}

bool writeAllAt(int fd, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t offset,
                std::string* err) {
  return writeEvery(fd, bytes, size, static_cast<off_t>(offset), err);
}

std::string fixedCopyName(const std::string& inputName, std::string_view ending) {
  // Only the last component is the file's name; '\' is an ordinary
  // character on Linux.
  const std::size_t slash = inputName.rfind('/');
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t stemStart =
      std::min(inputName.find_first_not_of('.', baseStart), inputName.size());
  // The type is what follows the last dot: a dot inside the name ("Vol. 2",
  // "01. Title") is part of it, and cutting there would give two tracks one
  // copy.
  const std::size_t lastDot = inputName.rfind('.');
  const std::size_t stemEnd =
      lastDot == std::string::npos || lastDot < stemStart ? inputName.size() : lastDot;
  return inputName.substr(0, baseStart) + inputName.substr(stemStart, stemEnd - stemStart) +
         std::string(ending);
}

bool writeFileReplacing(const std::string& path, const FillFunction& fill, std::string* err,
                        const FileIo& io) {
  StagedFile staged;
  return stageFile(path, fill, &staged, err, io) && staged.commit(err);
}

bool placeUnnamedFile(int fd, const std::string& path, std::string* err) {
  if (err != nullptr) err->clear();
  StagedFile staged;
  staged.path_ = path;
  staged.fd_ = fd;
  return staged.commit(err);
}

bool writeFileReplacing(const std::string& path, const std::uint8_t* bytes, std::uint64_t size,
                        std::string* err, const FileIo& io) {
  return writeFileReplacing(
      path, [bytes, size](int fd, std::string* why) { return writeAll(fd, bytes, size, why); }, err,
      io);
}

std::string resolvedPath(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : name.substr(0, slash);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // PATH_MAX is the longest path realpath gives in any form.
  char real[PATH_MAX];
  std::filesystem::path resolved;
  if (::realpath(directory.c_str(), real) != nullptr) {
    resolved = real;
  } else {
    std::error_code ignored;
    resolved = std::filesystem::absolute(directory, ignored).lexically_normal();
  }
  return (resolved / base).string();
}
