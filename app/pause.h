// The closing key press: a user who started bitmend from a file manager or
// a new terminal window still gets to read the report.
#pragma once

// When standard input is a terminal, prints "Press any key to continue . . ."
// and waits for one key, with the terminal's settings restored afterwards
// (also when interrupted). Does nothing for a script or a pipe.
void waitForKeyPress();
