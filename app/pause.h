// The closing key press: a user who started bitmend from a file manager or
// a new terminal window still gets to read the report.
#pragma once

// When standard input and standard output are both terminals, prints
// "Press any key to continue . . .", discards what was typed before, and
// waits for one key, with the terminal's settings restored afterwards (also
// when interrupted). Does nothing when either is a file or a pipe.
class Report;

void waitForKeyPress(Report& report);
