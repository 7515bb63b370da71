// A run over two or more rips, as `bitmend *.flac` gives: each rip in the
// order named, each report headed by the name as given, the failure of one
// stopping none of the others.
//
// Before any rip is scanned the copies are planned, and a rip is refused
// (one line naming both files, counted as failed, never loaded) when its
// copy would land on another named rip or on the copy of a rip named, and
// not refused, before it. Paths are compared with their directories
// resolved, so `a.wav ./a.wav` and `a.wav music/../a.wav` are caught.
#pragma once

#include <string>
#include <vector>

// The full path of `name` with its directory resolved (symbolic links,
// "." and ".."), the last component kept as it is: the file a rename onto
// `name` would replace. A directory that cannot be resolved is taken as
// written, made absolute.
std::string resolvedPath(const std::string& name);

// For each name, the message that refuses it, or an empty string when it
// may run.
std::vector<std::string> refusedCopies(const std::vector<std::string>& names);

struct AlbumOutcome {
  bool anyLoaded = false;  // some rip reached a report past loading
  bool anyFailed = false;
};

// Prints every rip's report (after the banner, which is the caller's).
AlbumOutcome repairAlbum(const std::vector<std::string>& names);
