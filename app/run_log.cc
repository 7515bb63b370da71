// The run's log.txt: lazily opened, headed per rip in an album run, and
// its failures reported once on standard error.
#include "app/run_log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

bool runLogHeadsEachRip = false;

namespace {

constexpr const char* kLogName = "log.txt";

struct RunLog {
  std::ofstream file;
  bool opened = false;  // the open was tried (it may have failed)
  bool reported = false;
  int logs = 0;
};
RunLog runLog;

// One line per run: a log that failed once will fail again the same way.
void reportLogFailure(int error) {
  if (runLog.reported) return;
  runLog.reported = true;
  std::cerr << "bitmend: cannot write " << kLogName << ": "
            << (error != 0 ? std::strerror(error) : "the write failed") << std::endl;
}

}  // namespace

std::ostream& beginRipLog(const std::string& name) {
  if (!runLog.opened) {
    runLog.opened = true;
    errno = 0;
    runLog.file.open(kLogName, std::ios::out | std::ios::trunc);
    if (!runLog.file.is_open()) reportLogFailure(errno);
  }
  if (runLogHeadsEachRip) {
    if (runLog.logs > 0) runLog.file << '\n';
    runLog.file << name << ":\n";
  }
  ++runLog.logs;
  return runLog.file;
}

void endRipLog() {
  if (!runLog.file.is_open()) return;
  errno = 0;
  runLog.file.flush();
  if (!runLog.file) reportLogFailure(errno);
}

void closeRunLog() {
  if (runLog.file.is_open()) {
    errno = 0;
    runLog.file.close();
    if (runLog.file.fail()) reportLogFailure(errno);
  }
  runLog = RunLog{};
  runLogHeadsEachRip = false;
}
