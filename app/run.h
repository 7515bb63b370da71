// The whole run: banner, arguments, each rip's load, report, scan or
// verdict and copy, the closing key press. Returns the exit status: 0 when
// every rip named did its job (its repaired copy was written or a clean
// track got its verdict) or the usage line was printed; 1 when any rip got a
// load message, "ERROR writing new file!" or was refused for its copy's
// name.
#pragma once

int runBitmend(int argc, const char* const* argv);
