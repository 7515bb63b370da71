// The run's log.txt: gathered in memory, headed per rip in an album run,
// and written when the run ends.
#include "app/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "image/writer.h"

bool runLogHeadsEachRip = false;

namespace {

constexpr const char* kLogName = "log.txt";

struct RunLog {
  // A log is a line per repair: even a noise rip's is a few megabytes, far
  // less than the image, so it waits in memory until the run is over.
  std::ostringstream stream;
  int logs = 0;
};
std::unique_ptr<RunLog> runLog;

// Into the file that stands there, as it is: for a log.txt that is a
// device or a pipe (or a link to one, or a link to nothing yet), which no
// rename may replace.
bool writeInto(const char* path, const std::string& text, std::string* why) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  bool written = writeAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), why);
  if (::close(fd) != 0 && written) {
    *why = std::strerror(errno);
    written = false;
  }
  return written;
}

// A regular log.txt, or none, is replaced whole through a temporary beside
// it; through a link, the file it leads to is, so the link stays.
bool putInPlace(const std::string& text, std::string* why) {
  struct stat entry {
  }, target{};
  const bool named = ::lstat(kLogName, &entry) == 0;
  const bool leadsSomewhere = named && ::stat(kLogName, &target) == 0;
  if (!named) {
    return writeFileReplacing(kLogName, reinterpret_cast<const std::uint8_t*>(text.data()),
                              text.size(), why);
  }
  if (leadsSomewhere && S_ISDIR(target.st_mode)) {
    *why = std::strerror(EISDIR);
    return false;
  }
  if (!leadsSomewhere || !S_ISREG(target.st_mode)) return writeInto(kLogName, text, why);
  std::string path = kLogName;
  // PATH_MAX is the longest path realpath gives in any form.
  char real[PATH_MAX];
  if (S_ISLNK(entry.st_mode) && ::realpath(kLogName, real) != nullptr) path = real;
  return writeFileReplacing(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                            why);
}

}  // namespace

std::ostream& beginRipLog(const std::string& name) {
  if (runLog == nullptr) runLog = std::make_unique<RunLog>();
  RunLog& log = *runLog;
  if (runLogHeadsEachRip) {
    if (log.logs > 0) log.stream << '\n';
    log.stream << name << ":\n";
  }
  ++log.logs;
  return log.stream;
}

void closeRunLog() {
  if (runLog != nullptr) {
    std::string why;
    if (!putInPlace(runLog->stream.str(), &why))
      std::cerr << "bitmend: cannot write " << kLogName << ": " << why << std::endl;
    runLog.reset();
  }
  runLogHeadsEachRip = false;
}
