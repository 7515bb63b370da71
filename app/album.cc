// The album run: the collision check over the planned copies, then each
// rip's run under its heading.
#include "app/album.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/rip.h"
#include "app/rip_io.h"
#include "app/run_log.h"
#include "image/writer.h"

std::string resolvedPath(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : name.substr(0, slash);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // PATH_MAX is the longest path realpath gives in any form.
  char real[PATH_MAX];
  std::filesystem::path resolved;
  if (::realpath(directory.c_str(), real) != nullptr) {
    resolved = real;
  } else {
    std::error_code ignored;
    resolved = std::filesystem::absolute(directory, ignored).lexically_normal();
  }
  return (resolved / base).string();
}

std::vector<std::string> refusedCopies(const std::vector<std::string>& names) {
  std::vector<std::string> copyNames, rips, copies, refusals(names.size());
  for (const std::string& name : names) {
    copyNames.push_back(plannedCopyName(name));
    rips.push_back(resolvedPath(name));
    copies.push_back(resolvedPath(copyNames.back()));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string refused = "Rip " + names[i] + " refused: its copy " + copyNames[i];
    for (std::size_t j = 0; j < names.size() && refusals[i].empty(); ++j) {
      if (copies[i] == rips[j])
        refusals[i] = refused + " would replace the named rip " + names[j] + "!";
    }
    // A refused rip writes nothing, so only the copies still to come count.
    for (std::size_t j = 0; j < i && refusals[i].empty(); ++j) {
      if (refusals[j].empty() && copies[i] == copies[j])
        refusals[i] = refused + " would replace the copy of " + names[j] + "!";
    }
  }
  return refusals;
}

AlbumOutcome repairAlbum(const std::vector<std::string>& names) {
  const std::vector<std::string> refusals = refusedCopies(names);
  runLogHeadsEachRip = true;
  AlbumOutcome album;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) std::cout << std::endl;
    std::cout << names[i] << ":" << std::endl;
    if (!refusals[i].empty()) {
      std::cout << refusals[i] << std::endl;
      album.anyFailed = true;
      continue;
    }
    const RipOutcome rip = repairRip(names[i]);
    album.anyLoaded = album.anyLoaded || rip.loaded;
    album.anyFailed = album.anyFailed || !rip.done;
  }
  return album;
}
