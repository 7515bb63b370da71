#include "app/track_report.h"

#include <iostream>
#include <ostream>

#include "app/progress.h"
#include "app/run_log.h"
#include "repair/repair.h"
#include "scan/scan.h"

namespace {

void printTotals(std::ostream& out, const RepairState& repairs) {
  out << repairs.leftRepairCount << " suspicious samples in left channel" << std::endl;
  out << repairs.rightRepairCount << " suspicious samples in right channel" << std::endl;
  out << repairs.leftRepairCount + repairs.rightRepairCount << " samples fixed" << std::endl;
}

}  // namespace

void scanAndReport(RunLog& runLog, const std::string& logName, const TrackSamples& track,
                   RepairRecord& record) {
  std::ostream& log = runLog.beginRip(logName);
  RepairState repairs(record);
  repairs.repairLog = &log;
  runScan(track, repairs, consoleProgress());
  std::cout << std::endl;
  printTotals(std::cout, repairs);
  log << '\n';
  printTotals(log, repairs);
}
