// The whole run: banner, argument, load, report, scan or verdict, copy,
// closing key press. Returns the exit status, which is always 0.
#pragma once

int runBitmend(int argc, const char* const* argv);
