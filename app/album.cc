// The album run: the collision check over the planned copies, then each
// rip's run under its heading; and the run of one name, rip or cue sheet.
#include "app/album.h"

#include <cstddef>
#include <iostream>

#include "app/disc.h"
#include "app/earlier_copy.h"
#include "app/rip.h"
#include "app/rip_io.h"
#include "app/run_log.h"
#include "image/writer.h"

std::vector<AlbumPlan> planAlbum(const std::vector<std::string>& names,
                                 const EarlierCopyTest& isEarlierCopy) {
  std::vector<std::string> copyNames, rips, copies;
  std::vector<AlbumPlan> plans(names.size());
  for (const std::string& name : names) {
    copyNames.push_back(plannedCopyName(name));
    rips.push_back(resolvedPath(name));
    copies.push_back(resolvedPath(copyNames.back()));
  }
  // A copy's name is its rip's and more, so no file is a copy of itself
  // and no chain of copies comes back round. The same rip named twice has
  // one copy, claimed by the first.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (copies[i] == rips[j] && plans[j].copyOf < 0 && isEarlierCopy(names[i], names[j]))
        plans[j].copyOf = static_cast<int>(i);
    }
  }
  const auto runs = [&](std::size_t k) { return plans[k].refusal.empty() && plans[k].copyOf < 0; };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (plans[i].copyOf >= 0) continue;
    const std::string refused = "Rip " + names[i] + " refused: its copy " + copyNames[i];
    // A named file in the copy's place is replaced only when it is this
    // rip's copy: any other is a rip, or another rip's copy.
    for (std::size_t j = 0; j < names.size() && plans[i].refusal.empty(); ++j) {
      if (copies[i] == rips[j] &&
          (plans[j].copyOf < 0 || rips[static_cast<std::size_t>(plans[j].copyOf)] != rips[i]))
        plans[i].refusal = refused + " would replace the named rip " + names[j] + "!";
    }
    // A refused rip or a copy writes nothing, so only the copies still to
    // come count.
    for (std::size_t j = 0; j < i && plans[i].refusal.empty(); ++j) {
      if (runs(j) && copies[i] == copies[j])
        plans[i].refusal = refused + " would replace the copy of " + names[j] + "!";
    }
  }
  return plans;
}

RipOutcome repairNamed(const std::string& name) {
  if (!isCueSheetName(name)) return repairRip(name);
  const CueSheetRun sheet = repairCueSheet(name);
  if (sheet.trackFiles.empty()) return sheet.outcome;
  const AlbumOutcome album = repairAlbum(sheet.trackFiles);
  return {album.anyLoaded, !album.anyFailed};
}

AlbumOutcome repairAlbum(const std::vector<std::string>& names) {
  const std::vector<AlbumPlan> plans = planAlbum(names, holdsEarlierCopy);
  runLogHeadsEachRip = true;
  AlbumOutcome album;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) std::cout << std::endl;
    std::cout << names[i] << ":" << std::endl;
    if (plans[i].copyOf >= 0) {
      std::cout << "File is an earlier repaired copy of "
                << names[static_cast<std::size_t>(plans[i].copyOf)] << ": not scanned."
                << std::endl;
      continue;
    }
    if (!plans[i].refusal.empty()) {
      std::cout << plans[i].refusal << std::endl;
      album.anyFailed = true;
      continue;
    }
    const RipOutcome rip = repairNamed(names[i]);
    album.anyLoaded = album.anyLoaded || rip.loaded;
    album.anyFailed = album.anyFailed || !rip.done;
  }
  return album;
}
