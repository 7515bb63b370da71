// Everything a run prints goes through one Report: the report itself on
// standard output, the reasons on standard error ("bitmend: ..."), and the
// progress display, which is part of the report. The run makes one and
// hands it down; a test hands the run one on streams of its own.
#pragma once

#include <ctime>
#include <ostream>
#include <string>

#include "app/progress.h"

struct LoadFailure;

class Report {
 public:
  // The report on `out`, its reasons on `err`; `outIsTerminal` where `out`
  // is watched, as the progress display wants to know.
  Report(std::ostream& out, std::ostream& err, bool outIsTerminal);

  // One line of the report, ended and flushed: a script reading it line by
  // line sees each as it comes.
  void line(const std::string& text);
  // A reason for standard error, after the program's name.
  void reason(const std::string& text);

  // What a failed load says: its line, and its reason where it has one.
  void loadFailure(const LoadFailure& failure);
  // "N seconds elapsed" since `start`, in whole seconds of the wall clock.
  void elapsedSince(std::time_t start);

  // "ERROR writing new file!", and why `path` could not be written.
  bool writeFailed(const std::string& path, const std::string& why);

  // The scan's progress, on the report's stream; reset before each track.
  ProgressDisplay& progress() { return progress_; }

  // The report's stream, for what is written to it and to the log alike.
  std::ostream& out() { return out_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  ProgressDisplay progress_;
};
