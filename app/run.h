// The whole run: banner, argument, load, report, scan or verdict, copy,
// closing key press. Returns the exit status: 0 when the repaired copy was
// written, a clean track got its verdict, or the usage line was printed; 1
// after a load message or "ERROR writing new file!".
#pragma once

int runBitmend(int argc, const char* const* argv);
