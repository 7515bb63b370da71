// The run of a plan: each job in the order named, each report headed by
// the name as given when there are two or more, the failure of one stopping
// none of the others. What is run, refused or taken as an earlier output
// was decided by the plan (plan.h); nothing here decides it again.
#pragma once

struct RunPlan;
class Report;
class RunLog;

struct RunOutcome {
  bool anyLoaded = false;  // some input reached a report past loading
  bool anyFailed = false;
};

// Prints every job's report (after the banner, which is the caller's),
// each under its heading when `headed`.
RunOutcome executeRun(const RunPlan& plan, bool headed, Report& report, RunLog& runLog);
