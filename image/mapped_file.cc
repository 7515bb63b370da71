// Private mappings of WAVE rips, and the SIGBUS guard under them. A page
// the mapping cannot give (a hole of a sparse file on a full tmpfs, an I/O
// error) is read with pread into fresh memory put in its place, and the
// access goes on; only where the file no longer holds the page, because
// another program cut it short, does the handler write the message
// prepared at mapping time and end the process. It never fires in the
// writer: its system calls get an error (EFAULT) for a lost page rather
// than a signal, which it reports; and during the scan, the one time the
// program touches the mapping itself, there is no temporary copy to
// remove yet.
#include "image/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// The guarded range, its file and the message, set before the handler is
// installed.
std::atomic<std::uintptr_t> guardedStart{0};
std::atomic<std::uintptr_t> guardedEnd{0};
int guardedFile = -1;
char lostMessage[4096];
std::size_t lostMessageLength = 0;
struct sigaction busActionBefore {};

// Puts fresh memory in place of the page at `at` and reads the file's
// bytes of it; false where the file holds fewer than the mapping's.
bool readPageInstead(std::uintptr_t at) {
  const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t page = at & ~(pageSize - 1);
  const std::uintptr_t offset = page - guardedStart.load();
  const std::size_t want = std::min(pageSize, guardedEnd.load() - page);
  void* fresh = reinterpret_cast<void*>(page);
  if (::mmap(fresh, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) == MAP_FAILED) {
    return false;
  }
  std::size_t got = 0;
  while (got < want) {
    const ssize_t read = ::pread(guardedFile, static_cast<char*>(fresh) + got, want - got,
                                 static_cast<off_t>(offset + got));
    if (read <= 0) return false;
    got += static_cast<std::size_t>(read);
  }
  return true;
}

void onBusError(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (at >= guardedStart.load() && at < guardedEnd.load()) {
    if (readPageInstead(at)) return;
    const char* from = lostMessage;
    std::size_t left = lostMessageLength;
    while (left > 0) {
      const ssize_t written = ::write(STDOUT_FILENO, from, left);
      if (written <= 0) break;
      from += written;
      left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  // Not the image: as if there were no guard. The access faults again on
  // return and gets the action from before.
  ::sigaction(SIGBUS, &busActionBefore, nullptr);
}

void guard(std::uint8_t* bytes, std::uint64_t size, int file, const std::string& name) {
  // A new line first: the fault may come in the middle of a progress line.
  std::string text(1, '\n');
  text.append(mappedFileLostMessage(name)).push_back('\n');
  lostMessageLength = std::min(text.size(), sizeof lostMessage);
  std::memcpy(lostMessage, text.data(), lostMessageLength);
  guardedFile = file;
  guardedStart = reinterpret_cast<std::uintptr_t>(bytes);
  guardedEnd = reinterpret_cast<std::uintptr_t>(bytes) + size;
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &busActionBefore);
}

void unguard() {
  ::sigaction(SIGBUS, &busActionBefore, nullptr);
  guardedStart = 0;
  guardedEnd = 0;
  if (guardedFile >= 0) ::close(guardedFile);
  guardedFile = -1;
}

}  // namespace

std::string mappedFileLostMessage(const std::string& name) {
  return "File " + name + " was cut short or could not be read during the run!";
}

ImageBytes mapFilePrivately(int fd, std::uint64_t size, const std::string& name) {
  if (size == 0 || size > SIZE_MAX) return nullptr;
  // The guard reads lost pages through its own descriptor: the loader
  // closes its one.
  const int file = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (file < 0) return nullptr;
  void* bytes =
      ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, file, 0);
  if (bytes == MAP_FAILED) {
    ::close(file);
    return nullptr;
  }
  auto* image = static_cast<std::uint8_t*>(bytes);
  guard(image, size, file, name);
  return ImageBytes(image, FreeImageBytes{size});
}

void unmapImageBytes(std::uint8_t* bytes, std::uint64_t size) {
  unguard();
  ::munmap(bytes, static_cast<std::size_t>(size));
}
