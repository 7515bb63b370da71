/*
 * Scans one track with a repair state of its own, then prints that state's counters to the console
 * and the log through one helper, so both show the same totals.
 */
#include "app/track_report.h"

#include <ostream>

#include "app/report.h"
#include "app/run_log.h"
#include "repair/repair.h"
#include "scan/scan.h"

namespace {

void printTotals(std::ostream& out, const RepairState& repairs) {
  out << repairs.leftRepairCount << " suspicious samples in left channel" << std::endl;
  out << repairs.rightRepairCount << " suspicious samples in right channel" << std::endl;
  // Every counted sample is reported as fixed: 3 left and 2 right give 5.
  out << repairs.leftRepairCount + repairs.rightRepairCount << " samples fixed" << std::endl;
}

}  // namespace

void scanAndReport(Report& report, RunLog& runLog, const std::string& logName,
                   const TrackSamples& track, RepairRecord& record) {
  std::ostream& log = runLog.beginRip(logName);
  RepairState repairs(record);
  // Must be set before the scan, which writes its repair lines through this pointer.
  repairs.repairLog = &log;
  report.progress().reset();
  runScan(track, repairs, report.progress());
  report.line("");
  printTotals(report.out(), repairs);
  log << '\n';
  printTotals(log, repairs);
}
