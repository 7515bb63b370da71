// The run's one report: its lines, its reasons and its progress display.
#include "app/report.h"

#include "image/load.h"

Report::Report(std::ostream& out, std::ostream& err, bool outIsTerminal)
    : out_(out), err_(err), progress_(out, outIsTerminal) {}

void Report::line(const std::string& text) {
  out_ << text << std::endl;
}

void Report::reason(const std::string& text) {
  err_ << "bitmend: " << text << std::endl;
}

void Report::loadFailure(const LoadFailure& failure) {
  line(failure.message);
  if (!failure.detail.empty()) reason(failure.detail);
}

void Report::elapsedSince(std::time_t start) {
  const std::time_t end = std::time(nullptr);
  // Cast to an integer first, because to_string on difftime's double would print 125 seconds as
  // "125.000000".
  line(std::to_string(static_cast<long long>(std::difftime(end, start))) + " seconds elapsed");
}

// The result is false on every path, so a caller can chain it after a write with `||`, as
// repairTrack does, and keep false as its own result.
bool Report::writeFailed(const std::string& path, const std::string& why) {
  line("ERROR writing new file!");
  reason("cannot write " + path + ": " + why);
  return false;
}
