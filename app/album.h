// A run over two or more rips, as `bitmend *.flac` gives: each rip in the
// order named, each report headed by the name as given, the failure of one
// stopping none of the others.
//
// Before any rip is scanned the copies are planned. A named file that is
// the planned copy of another named rip and holds an earlier copy of it
// (earlier_copy.h) is that rip's copy, not a rip: it gets one line, is not
// scanned and does not fail, and the rip's new copy replaces it. So a glob
// run again (`bitmend *.flac`, now naming the copies too) is the same run
// again. Otherwise a rip is refused (one line naming both files, counted as
// failed, never scanned) when its copy would land on another named rip or
// on the copy of a rip named, and not refused, before it. Paths are
// compared with their directories resolved, so `a.wav ./a.wav` and
// `a.wav music/../a.wav` are caught.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/outcome.h"

// What the album run does with one name.
struct AlbumPlan {
  // The line that refuses it, or empty.
  std::string refusal;
  // The place among the names of the rip this file is an earlier copy of,
  // or -1 when it is no copy.
  int copyOf = -1;
};

// Whether the file `copy` holds an earlier copy of the rip `rip`.
using EarlierCopyTest = std::function<bool(const std::string& rip, const std::string& copy)>;

// Each name's plan. `isEarlierCopy` is asked only of a named file that is
// the planned copy of another named rip, and of every such file before
// anything runs, so the answer rests on the files as they were and not on
// the order they are named in.
std::vector<AlbumPlan> planAlbum(const std::vector<std::string>& names,
                                 const EarlierCopyTest& isEarlierCopy);

struct AlbumOutcome {
  bool anyLoaded = false;  // some rip reached a report past loading
  bool anyFailed = false;
};

// Prints every rip's report (after the banner, which is the caller's).
AlbumOutcome repairAlbum(const std::vector<std::string>& names);

// The run of one name, alone or in an album: a rip's (repairRip), or a cue
// sheet's, which is the disc image it names or the album run over the
// per-track files it names.
RipOutcome repairNamed(const std::string& name);
