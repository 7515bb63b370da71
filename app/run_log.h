// log.txt for the whole run: each scanned rip's repair lines and totals,
// in the order the rips were named, gathered while the run goes and put in
// place whole when it ends, as the copies are. So a run that is interrupted
// or killed leaves the log.txt of the run before it as it was, and so does
// a run that scans nothing. A log that cannot be written says why on
// standard error once; the repairs go on regardless.
#pragma once

#include <ostream>
#include <string>

// Whether each rip's log is headed by "NAME:" and set off from the one
// before it by an empty line: on for a run of two or more rips, off (the
// log exactly as one rip's run writes it) otherwise.
extern bool runLogHeadsEachRip;

// Begins the log of the rip `name` is about to be scanned; returns the
// stream for its lines.
std::ostream& beginRipLog(const std::string& name);

// Puts the run's log in place as log.txt when any rip was scanned, and
// starts the state afresh, for the next run or test.
void closeRunLog();
