// What one named input's run came to, for the exit status and the closing
// key press: a rip's, a disc image's or a cue sheet's.
#pragma once

struct RipOutcome {
  // The input passed loading, so its run reached a report (and a run of it
  // alone would wait for the key press).
  bool loaded = false;
  // It did its job: the copy was written, or a clean track got its verdict.
  bool done = false;
  // Its copy was written.
  bool wroteCopy = false;
};
