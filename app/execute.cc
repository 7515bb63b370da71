// Each job of the plan under its heading: a rip's run, a disc's, a sheet
// of per-track rips as the run over its files, or the one line of a file
// that is not run.
#include "app/execute.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/disc.h"
#include "app/plan.h"
#include "app/report.h"
#include "app/rip.h"
#include "app/run_log.h"
#include "image/cue_sheet.h"
#include "image/writer.h"

namespace {

RipOutcome runJob(const Job& job, Report& report, RunLog& runLog);

// The sheet of per-track rips again, naming the copies this run wrote and
// every other track's own file; beside the sheet. False, having said why,
// when it could not be written.
bool writeTrackSheetCopy(const Job& job, const std::vector<RipOutcome>& outcomes, Report& report) {
  const PlannedSheet& sheet = *job.sheet;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < job.members.size(); ++i) {
    const Job& member = job.members[i];
    const std::string& own = sheet.sheet.files[i].path;
    names.push_back(outcomes[i].wroteCopy ? sheetCopyName(own, copyEndingOf(*member.input)) : own);
  }
  std::string text;
  std::string why;
  if (!rewriteCueFileNames(sheet.text, sheet.sheet, names, &text, &why)) {
    report.line("Cue sheet " + sheet.name + ", " + why);
    return false;
  }
  const std::string& path = job.writes.front().path;
  return writeFileReplacing(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                            &why) ||
         report.writeFailed(path, why);
}

// The rips a sheet of per-track rips names, as the run over them, each
// under its name; then the sheet's copy when any track got one.
RipOutcome runTrackSheet(const Job& job, Report& report, RunLog& runLog) {
  std::vector<RipOutcome> outcomes;
  RipOutcome sheet{false, true};
  runLog.headEachRip();
  for (std::size_t i = 0; i < job.members.size(); ++i) {
    if (i > 0) report.line("");
    report.line(job.members[i].heading + ":");
    outcomes.push_back(runJob(job.members[i], report, runLog));
    sheet.loaded = sheet.loaded || outcomes.back().loaded;
    sheet.done = sheet.done && outcomes.back().done;
    sheet.wroteCopy = sheet.wroteCopy || outcomes.back().wroteCopy;
  }
  if (sheet.wroteCopy && !writeTrackSheetCopy(job, outcomes, report)) sheet.done = false;
  return sheet;
}

RipOutcome runJob(const Job& job, Report& report, RunLog& runLog) {
  for (std::size_t at = 0; at < job.warning.size();) {
    const std::size_t end = std::min(job.warning.find('\n', at), job.warning.size());
    report.reason(job.warning.substr(at, end - at));
    at = end + 1;
  }
  switch (job.kind) {
    case Job::Kind::Rip:
      return repairRip(job, report, runLog);
    case Job::Kind::Disc:
      return repairDisc(job, report, runLog);
    case Job::Kind::TrackSheet:
      return runTrackSheet(job, report, runLog);
    case Job::Kind::Refused:
      report.line(job.line);
      return {};
    case Job::Kind::EarlierCopy:
    case Job::Kind::EarlierLog:
    case Job::Kind::ThroughSheet:
      report.line(job.line);
      break;
  }
  return {false, true};
}

}  // namespace

RunOutcome executeRun(const RunPlan& plan, bool headed, Report& report, RunLog& runLog) {
  if (headed) runLog.headEachRip();
  RunOutcome run;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const Job& job = plan.jobs[i];
    if (headed) {
      if (i > 0) report.line("");
      report.line(job.heading + ":");
    }
    const RipOutcome outcome = runJob(job, report, runLog);
    run.anyLoaded = run.anyLoaded || outcome.loaded;
    run.anyFailed = run.anyFailed || !outcome.done;
  }
  return run;
}
