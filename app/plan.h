// The run's plan, made before anything is scanned: every name given is
// opened once and told from its content, every cue sheet read and its
// files opened, and every file the run may write (each rip's copy, a disc
// image's copy and its sheet's, log.txt) checked against every file the run
// reads and every other write, links resolved. Execution (album.h) follows
// the plan and never comes back to it, so what a run writes cannot depend
// on what an earlier part of the same run wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/rip_io.h"
#include "image/cue_sheet.h"
#include "image/load.h"

// The ending of a sheet's copy's name.
inline constexpr std::string_view kCueCopyEnding = "_fixed.cue";

// Whether `name` is taken as a cue sheet: it ends in ".cue", in any case.
bool isCueSheetName(const std::string& name);

// The folder part of `name` with its slash, or empty; and the rest.
std::string folderOf(const std::string& name);
std::string baseOf(const std::string& name);

// What a file is, told from its first bytes; a cue sheet, which is text,
// by its name ending in ".cue"; raw PCM, which has no header, by the type
// word of the sheet's FILE line that leads to it (BINARY little-endian,
// MOTOROLA big-endian) where its bytes tell nothing else.
enum class InputKind { Wave, Flac, Wavpack, CueSheet, Other, RawPcm, RawPcmBigEndian };

// A file the run reads, opened once: every later read goes through this
// descriptor, never through the name again.
struct PlannedInput {
  // As given, or as a sheet's FILE line leads to it from the sheet's folder.
  std::string name;
  // Open, or null when the file could not be opened (openError says why).
  std::shared_ptr<RipFile> file;
  std::string openError;
  InputKind kind = InputKind::Other;
  // Which file it is, however it is named: for telling a write that would
  // replace it.
  dev_t device = 0;
  ino_t inode = 0;
  // The entry the name stands for, its directory resolved.
  std::string entry;
  // A hybrid WavPack file's correction file beside it, opened with it;
  // null for any other file, or where there is none.
  std::shared_ptr<PlannedInput> correction;
};

// The ending of the copy of `input`: a FLAC file's is FLAC, a WavPack
// file's WavPack, a raw image's its own type (disc.bin, disc_fixed.bin),
// any other's WAVE.
std::string copyEndingOf(const PlannedInput& input);

// A file a job may write. `path` is as the run names it in its messages.
struct PlannedWrite {
  enum class Kind { RipCopy, ImageCopy, SheetCopy };
  Kind kind = Kind::RipCopy;
  std::string path;
  // The entry a rename onto `path` replaces, its directory resolved.
  std::string entry;
};

// A cue sheet as read: its name, its bytes and their reading.
struct PlannedSheet {
  std::string name;
  std::string text;
  CueSheet sheet;
};

struct Job {
  enum class Kind {
    Rip,           // one file, one track over its whole audio (or a FLAC
                   // disc image holding its own sheet)
    Disc,          // a cue sheet and the one disc image it names
    TrackSheet,    // a cue sheet of one file per track: `members`
    EarlierCopy,   // a named file holding what an earlier run wrote for
                   // another job: not scanned, replaced by this run's
    EarlierLog,    // log.txt of an earlier run, named: replaced
    ThroughSheet,  // a named file a named cue sheet reads: run there; or
                   // a named WavPack rip's correction file: read with it
    Refused,       // `line` says why; fails
  };
  Kind kind = Kind::Rip;
  // The name as given (or as a sheet leads to it).
  std::string heading;
  // What a job that is not run prints under its heading.
  std::string line;
  // The file as named: the rip, or the cue sheet.
  std::shared_ptr<PlannedInput> named;
  // The rip, or the disc's image.
  std::shared_ptr<PlannedInput> input;
  // Disc and TrackSheet.
  std::shared_ptr<PlannedSheet> sheet;
  // TrackSheet: one job for each FILE line, in the sheet's order.
  std::vector<Job> members;
  // Rip, Disc: what it may write.
  std::vector<PlannedWrite> writes;
  // A member of a TrackSheet: its track's number in the sheet.
  unsigned trackNumber = 0;
  // For standard error before the job runs, a line each: why a refused job
  // cannot be read, which file stands in for a FILE that is not there, or
  // that a sheet named is an earlier run's copy.
  std::string warning;
};

struct RunPlan {
  std::vector<Job> jobs;
  // Set when log.txt's place holds a named file that is no log of an
  // earlier run: the log is then not written, and this says why.
  std::string logRefusal;
};

// How the plan tells a file that holds what an earlier run wrote for a
// job: `job`'s input or sheet against `candidate`, for the write `write`
// whose place the candidate is in. A seam for the plan's own tests.
// How a disc image of `kind` holds its samples: as its bytes tell, or raw
// as its sheet says.
DiscImageForm discImageFormOf(InputKind kind);

using EarlierOutputTest =
    std::function<bool(const Job& job, const PlannedWrite& write, const PlannedInput& candidate)>;

// The earlier-output test that reads the files (earlier_copy.h).
bool holdsEarlierOutput(const Job& job, const PlannedWrite& write, const PlannedInput& candidate);

// The plan of a run over `names`, in the order given.
RunPlan planRun(const std::vector<std::string>& names,
                const EarlierOutputTest& isEarlierOutput = holdsEarlierOutput);

// The name a sheet's copy gives the copy of the FILE it names `own`: its
// fixedCopyName, with a backslash taken as a separator as the FILE lookup
// takes it, and the folder part as the sheet writes it.
std::string sheetCopyName(const std::string& own, std::string_view ending);

// Whether `copyText` is the sheet `original` with only its FILE lines
// renamed, each to its own file or to that file's copy.
bool isSheetCopyOf(const PlannedSheet& original, const std::string& copyText);
