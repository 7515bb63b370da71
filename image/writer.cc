#include "image/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "image/audio_image.h"
#include "image/flac_image.h"
#include "image/flac_write.h"

namespace {

// The temporary file being written, for the signal handler: an interrupted
// run must not leave it behind.
char pendingTemporary[4096];
volatile std::sig_atomic_t havePendingTemporary = 0;

extern "C" void removeTemporaryAndDie(int signal) {
  if (havePendingTemporary) ::unlink(pendingTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Holds SIGINT, SIGTERM and SIGHUP handlers for the lifetime of a write.
class TemporaryGuard {
 public:
  TemporaryGuard() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~TemporaryGuard() {
    havePendingTemporary = 0;
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }

  // From here until the guard ends, a signal removes `path`.
  void track(const std::vector<char>& path) {
    const std::size_t length = std::min(path.size(), sizeof pendingTemporary);
    std::memcpy(pendingTemporary, path.data(), length);
    pendingTemporary[sizeof pendingTemporary - 1] = '\0';
    havePendingTemporary = 1;
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

 private:
  static constexpr std::size_t kSignalCount = 3;
  static constexpr int kSignals[kSignalCount] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[kSignalCount] {};
};

}  // namespace

bool writeAll(int fd, const std::uint8_t* bytes, std::uint64_t size) {
  while (size > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
    const ssize_t written = ::write(fd, bytes, chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::uint64_t>(written);
  }
  return true;
}

std::string fixedCopyName(const std::string& inputName, std::string_view ending) {
  // Only the last component is the file's name; '\' is an ordinary
  // character on Linux.
  const std::size_t slash = inputName.rfind('/');
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t stemStart =
      std::min(inputName.find_first_not_of('.', baseStart), inputName.size());
  const std::size_t stemEnd = std::min(inputName.find('.', stemStart), inputName.size());
  return inputName.substr(0, baseStart) + inputName.substr(stemStart, stemEnd - stemStart) +
         std::string(ending);
}

bool writeFileReplacing(const std::string& path, const FillFunction& fill) {
  const std::size_t slash = path.rfind('/');
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string pattern = path.substr(0, baseStart) + "." + path.substr(baseStart) + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');

  TemporaryGuard guard;
  // Signals wait while the file is created and recorded, so there is no
  // moment when it exists unrecorded.
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocked, &previousMask);
  const int fd = ::mkstemp(temporary.data());
  if (fd >= 0) guard.track(temporary);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  if (fd < 0) return false;

  // mkstemp creates the file private to its owner; the copy gets the
  // permissions any new file of this user would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  ok = fill(fd) && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.data(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.data());
  return ok;
}

bool writeFileReplacing(const std::string& path, const std::uint8_t* bytes, std::uint64_t size) {
  return writeFileReplacing(path, [bytes, size](int fd) { return writeAll(fd, bytes, size); });
}

bool writeFixedCopy(const std::string& inputName) {
  const bool written =
      flacSource.active
          ? writeFileReplacing(fixedCopyName(inputName, "_fixed.flac"), encodeFlacCopy)
          : writeFileReplacing(fixedCopyName(inputName), audioImage.bytes.get(), audioImage.size);
  if (!written) {
    std::cout << "ERROR writing new file!" << std::endl;
    return false;
  }
  return true;
}
