// The run's log.txt: gathered in a scratch file without a name, headed per
// rip in an album run, and copied into place when the run ends.
#include "app/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <streambuf>

#include "image/writer.h"

namespace {

constexpr const char* kLogName = "log.txt";

// The log waits in a file of its own until the run is over: a noise rip's
// is tens of megabytes (a line for each of hundreds of thousands of
// repairs), too much to hold beside the image. The file has no name, so a
// run that ends any way at all leaves nothing of it; it stands beside
// log.txt where the file system allows, and is then itself given the name
// at the end, else where tmpfile puts it, and is copied.
// Buffered here, 64 KiB at a time, keeping the reason of the first write
// that failed.
class ScratchLog : public std::streambuf {
 public:
  ScratchLog() {
    fd_ = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    unnamedHere_ = fd_ >= 0;
    if (fd_ < 0) {
      file_ = std::tmpfile();
      fd_ = file_ != nullptr ? ::fileno(file_) : -1;
    }
    if (fd_ < 0) error_ = errno != 0 ? errno : EIO;
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  ~ScratchLog() override {
    if (file_ != nullptr) {
      std::fclose(file_);
    } else if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  ScratchLog(const ScratchLog&) = delete;
  ScratchLog& operator=(const ScratchLog&) = delete;

  // Puts what was written in place as `path`, a file beside log.txt:
  // the scratch file itself where it can be named, else a copy of it.
  bool placeAs(const std::string& path, std::string* why) {
    flush();
    if (error_ != 0) {
      *why = std::strerror(error_);
      return false;
    }
    if (unnamedHere_ && ::access("/proc/self/fd", X_OK) == 0) {
      const int fd = fd_;
      fd_ = -1;
      unnamedHere_ = false;
      return placeUnnamedFile(fd, path, why);
    }
    return writeFileReplacing(
        path, [this](int fd, std::string* err) { return copyTo(fd, err); }, why);
  }

  // Copies what was written into `to`; false with the reason in `why`.
  bool copyTo(int to, std::string* why) {
    flush();
    if (error_ != 0) {
      *why = std::strerror(error_);
      return false;
    }
    std::uint8_t chunk[1 << 16];
    for (off_t at = 0; at < length_;) {
      const ssize_t got = ::pread(fd_, chunk, sizeof chunk, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        *why = got < 0 ? std::strerror(errno) : "its scratch file ended early";
        return false;
      }
      if (!writeAll(to, chunk, static_cast<std::uint64_t>(got), why)) return false;
      at += got;
    }
    return true;
  }

 protected:
  int overflow(int c) override {
    flush();
    if (c != traits_type::eof()) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    flush();
    return 0;
  }

 private:
  void flush() {
    const std::ptrdiff_t count = pptr() - pbase();
    if (count > 0 && error_ == 0) {
      std::string why;
      if (writeAllAt(fd_, reinterpret_cast<const std::uint8_t*>(pbase()),
                     static_cast<std::uint64_t>(count), static_cast<std::uint64_t>(length_),
                     &why)) {
        length_ += count;
      } else {
        error_ = errno != 0 ? errno : EIO;
      }
    }
    setp(buffer_, buffer_ + sizeof buffer_);
  }

  int fd_ = -1;
  bool unnamedHere_ = false;  // an O_TMPFILE in the working directory
  std::FILE* file_ = nullptr;
  off_t length_ = 0;
  int error_ = 0;
  char buffer_[1 << 16];
};

// Into the file that stands there, as it is: for a log.txt that is a
// device or a pipe (or a link to one, or a link to nothing yet), which no
// rename may replace.
bool writeInto(const char* path, ScratchLog& log, std::string* why) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  bool written = log.copyTo(fd, why);
  if (::close(fd) != 0 && written) {
    *why = std::strerror(errno);
    written = false;
  }
  return written;
}

// A regular log.txt, or none, is replaced whole through a temporary beside
// it; through a link, the file it leads to is, so the link stays.
bool putInPlace(ScratchLog& log, std::string* why) {
  struct stat entry {
  }, target{};
  const bool named = ::lstat(kLogName, &entry) == 0;
  const bool leadsSomewhere = named && ::stat(kLogName, &target) == 0;
  if (!named) {
    return log.placeAs(kLogName, why);
  }
  if (leadsSomewhere && S_ISDIR(target.st_mode)) {
    *why = std::strerror(EISDIR);
    return false;
  }
  if (!leadsSomewhere || !S_ISREG(target.st_mode)) return writeInto(kLogName, log, why);
  std::string path = kLogName;
  // PATH_MAX is the longest path realpath gives in any form.
  char real[PATH_MAX];
  if (S_ISLNK(entry.st_mode) && ::realpath(kLogName, real) != nullptr) path = real;
  // Through a link the file may stand in another directory: copied there.
  if (path != kLogName) {
    return writeFileReplacing(
        path, [&log](int fd, std::string* err) { return log.copyTo(fd, err); }, why);
  }
  return log.placeAs(path, why);
}

}  // namespace

struct RunLog::Scratch {
  ScratchLog scratch;
  std::ostream stream{&scratch};
  int logs = 0;
};

RunLog::RunLog() = default;
RunLog::~RunLog() = default;

std::ostream& RunLog::beginRip(const std::string& name) {
  if (scratch_ == nullptr) scratch_ = std::make_unique<Scratch>();
  Scratch& log = *scratch_;
  if (headsEachRip_) {
    if (log.logs > 0) log.stream << '\n';
    log.stream << name << ":\n";
  }
  ++log.logs;
  return log.stream;
}

bool RunLog::close(const std::string& refusal, std::string* err) {
  if (scratch_ == nullptr) return true;
  *err = refusal;
  const bool written = refusal.empty() && putInPlace(scratch_->scratch, err);
  scratch_.reset();
  return written;
}
