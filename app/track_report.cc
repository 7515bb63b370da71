#include "app/track_report.h"

#include <iostream>
#include <ostream>

#include "app/progress.h"
#include "app/run_log.h"
#include "repair/repair.h"
#include "scan/scan.h"

namespace {

void printTotals(std::ostream& out) {
  out << leftRepairCount << " suspicious samples in left channel" << std::endl;
  out << rightRepairCount << " suspicious samples in right channel" << std::endl;
  out << leftRepairCount + rightRepairCount << " samples fixed" << std::endl;
}

}  // namespace

void scanAndReport(RunLog& runLog, const std::string& logName, std::uint32_t frameCount) {
  std::ostream& log = runLog.beginRip(logName);
  repairLog = &log;
  runScan(frameCount, consoleProgress());
  std::cout << std::endl;
  printTotals(std::cout);
  log << '\n';
  printTotals(log);
  repairLog = nullptr;
}
