// The run's log.txt: lazily opened, headed per rip in an album run, and
// its failures reported once on standard error.
#include "app/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <streambuf>

bool runLogHeadsEachRip = false;

namespace {

constexpr const char* kLogName = "log.txt";

// A file's stream buffer that keeps the reason of the first failed write.
// A file stream forgets it: its buffer fills while the scan runs, and by the
// time the run looks at the stream, errno tells of other calls.
class LogFileBuffer : public std::streambuf {
 public:
  LogFileBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  ~LogFileBuffer() override { close(); }
  LogFileBuffer(const LogFileBuffer&) = delete;
  LogFileBuffer& operator=(const LogFileBuffer&) = delete;

  // Created or emptied, with the permissions any new file gets.
  bool open(const char* path) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = errno;
    return fd_ >= 0;
  }
  bool isOpen() const { return fd_ >= 0; }
  // The errno of the first failure, 0 while there was none.
  int error() const { return error_; }

  void close() {
    if (fd_ < 0) return;
    drain();
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  // Hands the buffered bytes to the file; after a failure they are dropped.
  bool drain() {
    const char* from = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (fd_ < 0 || error_ != 0) return false;
    while (left > 0) {
      const ssize_t written = ::write(fd_, from, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written < 0 ? errno : EIO;
        return false;
      }
      from += written;
      left -= static_cast<std::size_t>(written);
    }
    return true;
  }

  int fd_ = -1;
  int error_ = 0;
  char buffer_[1 << 16];
};

struct RunLog {
  LogFileBuffer buffer;
  std::ostream stream{&buffer};
  bool opened = false;  // the open was tried (it may have failed)
  bool reported = false;
  int logs = 0;
};
std::unique_ptr<RunLog> runLog;

RunLog& theLog() {
  if (runLog == nullptr) runLog = std::make_unique<RunLog>();
  return *runLog;
}

// One line per run: a log that failed once fails the same way again.
void reportLogFailure() {
  RunLog& log = theLog();
  if (log.reported || log.buffer.error() == 0) return;
  log.reported = true;
  std::cerr << "bitmend: cannot write " << kLogName << ": " << std::strerror(log.buffer.error())
            << std::endl;
}

}  // namespace

std::ostream& beginRipLog(const std::string& name) {
  RunLog& log = theLog();
  if (!log.opened) {
    log.opened = true;
    if (!log.buffer.open(kLogName)) {
      // Nothing written to it goes anywhere.
      log.stream.setstate(std::ios::badbit);
      reportLogFailure();
    }
  }
  if (runLogHeadsEachRip) {
    if (log.logs > 0) log.stream << '\n';
    log.stream << name << ":\n";
  }
  ++log.logs;
  return log.stream;
}

void endRipLog() {
  RunLog& log = theLog();
  log.stream.flush();
  reportLogFailure();
}

void closeRunLog() {
  if (runLog != nullptr) {
    runLog->buffer.close();
    reportLogFailure();
    runLog.reset();
  }
  runLogHeadsEachRip = false;
}
