// log.txt for the whole run: each scanned rip's repair lines and totals,
// in the order the rips were named, gathered while the run goes and put in
// place whole when it ends, as the copies are. So a run that is interrupted
// or killed leaves the log.txt of the run before it as it was, and so does
// a run that scans nothing. A log that cannot be written says why on
// standard error once; the repairs go on regardless.
#pragma once

#include <memory>
#include <ostream>
#include <string>

class RunLog {
 public:
  RunLog();
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // From here on each rip's log is headed by "NAME:" and set off from the
  // one before it by an empty line: for a run of two or more rips or of a
  // disc's tracks. Until then the log is exactly as one rip's run writes it.
  void headEachRip() { headsEachRip_ = true; }

  // Begins the log of the rip `name` is about to be scanned; returns the
  // stream for its lines.
  std::ostream& beginRip(const std::string& name);

  // Puts the run's log in place as log.txt when any rip was scanned. With
  // `refusal`, why log.txt's place may not be written, it is not. False,
  // with the reason in `err`, when it was to be written and is not.
  bool close(const std::string& refusal, std::string* err);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
  bool headsEachRip_ = false;
};
