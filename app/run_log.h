// log.txt for the whole run: opened, replacing what it held, when the first
// rip is scanned, so a run that scans nothing leaves it as it was; each
// scanned rip's repair lines and totals go to it in the order the rips were
// named. A log that cannot be created or written says why on standard
// error once; the repairs go on and their lines are lost.
#pragma once

#include <ostream>
#include <string>

// Whether each rip's log is headed by "NAME:" and set off from the one
// before it by an empty line: on for a run of two or more rips, off (the
// log exactly as one rip's run writes it) otherwise.
extern bool runLogHeadsEachRip;

// Begins the log of the rip `name` is about to be scanned, opening log.txt
// when it is the first; returns the stream for its lines.
std::ostream& beginRipLog(const std::string& name);

// Ends that rip's log: its bytes are handed to the file now, so a run that
// is ended later (while the copy is written) keeps them.
void endRipLog();

// Closes log.txt and starts the state afresh, for the next run or test.
void closeRunLog();
