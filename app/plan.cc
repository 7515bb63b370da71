// The plan: the names looked at, the sheets read, the jobs and their
// writes, then the checks that decide which jobs run. Nothing is scanned
// or written here; the only reads are of the files' first bytes, of the
// sheets, and of the files that may hold an earlier run's output.
#include "app/plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/earlier_copy.h"
#include "flac/flac_load.h"
#include "image/text_encoding.h"
#include "image/writer.h"
#include "wavpack/wavpack_load.h"

namespace {

// Far more than any ripper writes (a sheet of 99 tracks with every kind of
// line is a few KiB); what lies past it is not read.
constexpr std::size_t kMaxCueSheetBytes = std::size_t{1} << 20;
constexpr const char* kLogName = "log.txt";

// A file, however it is named.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator<(const Identity& o) const {
    return device != o.device ? device < o.device : inode < o.inode;
  }
  bool operator==(const Identity& o) const = default;
};

Identity identityOf(const PlannedInput& input) {
  return {input.device, input.inode};
}

std::string sheetAt(const std::string& cueName) {
  return "Cue sheet " + cueName + ", ";
}

bool startsWith(const RipFile& file, std::size_t at, std::string_view id) {
  return file.headLength >= at + id.size() &&
         std::equal(id.begin(), id.end(), reinterpret_cast<const char*>(file.head) + at);
}

// A hybrid WavPack rip's correction file beside it, opened with it: its
// exact samples need it, and the load refuses the rip without it. Null
// where there is none or the file is no hybrid one.
std::shared_ptr<PlannedInput> correctionOf(const std::string& name, const RipFile& rip) {
  if (!isHybridWavpackHead(rip.head, rip.headLength)) return nullptr;
  auto input = std::make_shared<PlannedInput>();
  input->name = wavpackCorrectionName(name);
  input->entry = resolvedPath(input->name);
  auto file = std::make_shared<RipFile>();
  struct stat info {};
  if (!openRip(input->name, *file, &input->openError) || ::fstat(file->fd, &info) != 0)
    return nullptr;
  input->device = info.st_dev;
  input->inode = info.st_ino;
  input->file = std::move(file);
  return input;
}

// Opens `name` once and tells what it is. A file that cannot be opened is
// kept with its reason: its job says so when its turn comes.
std::shared_ptr<PlannedInput> lookAt(const std::string& name) {
  auto input = std::make_shared<PlannedInput>();
  input->name = name;
  input->entry = resolvedPath(name);
  auto file = std::make_shared<RipFile>();
  if (!openRip(name, *file, &input->openError)) return input;
  struct stat info {};
  if (::fstat(file->fd, &info) == 0) {
    input->device = info.st_dev;
    input->inode = info.st_ino;
  }
  if (isWavpackFile(*file)) {
    input->kind = InputKind::Wavpack;
    input->correction = correctionOf(name, *file);
    input->file = std::move(file);
    return input;
  }
  std::uint64_t markerAt = 0;
  bool isFlac = false;
  if (!findFlacMarker(*file, markerAt, isFlac)) {
    input->openError = readFailureReason(errno);
    return input;
  }
  if (isFlac) {
    input->kind = InputKind::Flac;
  } else if ((startsWith(*file, 0, "RIFF") || startsWith(*file, 0, "RF64")) &&
             startsWith(*file, 8, "WAVE")) {
    input->kind = InputKind::Wave;
  } else if (isCueSheetName(name)) {
    input->kind = InputKind::CueSheet;
  }
  input->file = std::move(file);
  return input;
}

// Whether a FILE line's type word is `word` (upper case), in any case.
bool typeIs(std::string_view type, std::string_view word) {
  return std::equal(type.begin(), type.end(), word.begin(), word.end(),
                    [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b; });
}

bool isRawType(std::string_view type) {
  return typeIs(type, "BINARY") || typeIs(type, "MOTOROLA");
}

// A file whose bytes tell nothing of what it is, named by a sheet as
// BINARY or MOTOROLA: raw PCM in that byte order. A file that is a WAVE
// or a FLAC is read as what it is, whatever the sheet calls it.
InputKind rawKindNamed(std::string_view type, InputKind told) {
  if (told != InputKind::Other || !isRawType(type)) return told;
  return typeIs(type, "MOTOROLA") ? InputKind::RawPcmBigEndian : InputKind::RawPcm;
}

// A raw image's copy keeps its type: "_fixed" and what follows the last
// dot of its name, as fixedCopyName tells the type.
std::string rawCopyEnding(const std::string& name) {
  const std::string base = baseOf(name);
  const std::size_t stem = std::min(base.find_first_not_of('.'), base.size());
  const std::size_t dot = base.rfind('.');
  return "_fixed" + (dot == std::string::npos || dot < stem ? std::string() : base.substr(dot));
}

bool isAudio(const PlannedInput& input) {
  return input.file != nullptr && (input.kind == InputKind::Wave || input.kind == InputKind::Flac ||
                                   input.kind == InputKind::Wavpack);
}

// Reads a sheet's text through its descriptor, at most kMaxCueSheetBytes.
bool readSheetText(const PlannedInput& input, std::string* text, std::string* why) {
  text->resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(input.file->size, kMaxCueSheetBytes)));
  if (!readFully(input.file->fd, reinterpret_cast<std::uint8_t*>(text->data()), text->size(), 0)) {
    *why = readFailureReason(errno);
    return false;
  }
  return true;
}

PlannedWrite plannedWrite(PlannedWrite::Kind kind, std::string path) {
  PlannedWrite write{kind, std::move(path), {}};
  write.entry = resolvedPath(write.path);
  return write;
}

Job refusedJob(const std::shared_ptr<PlannedInput>& named, std::string line,
               std::string detail = {}) {
  Job job;
  job.kind = Job::Kind::Refused;
  job.named = named;
  job.heading = named->name;
  job.line = std::move(line);
  job.warning = std::move(detail);
  return job;
}

// What the plan builds: the jobs, and every file they read.
class Planner {
 public:
  explicit Planner(const EarlierOutputTest& isEarlierOutput) : isEarlierOutput_(isEarlierOutput) {}

  RunPlan plan(const std::vector<std::string>& names);

 private:
  Job jobFor(const std::shared_ptr<PlannedInput>& input, std::set<Identity> visited);
  Job ripJob(const std::shared_ptr<PlannedInput>& input);
  Job sheetJob(const std::shared_ptr<PlannedInput>& input, std::set<Identity> visited);
  bool openSheetFiles(const PlannedSheet& sheet, const std::set<Identity>& visited,
                      std::vector<std::shared_ptr<PlannedInput>>* files,
                      std::vector<std::string>* notes, std::string* line);
  void takeNamedFilesThroughSheets();
  void takeNamedCorrectionFiles();
  void takeEarlierOutputs();
  void takeEarlierLog();
  void refuseCollisions();
  void refuseCollisionsOf(Job& job, std::vector<const Job*>& running);

  const EarlierOutputTest& isEarlierOutput_;
  RunPlan plan_;
  // For each job, the job and write whose earlier output it holds, or nulls.
  std::vector<std::pair<const Job*, const PlannedWrite*>> claims_;
  // Every file the run reads, named or reached through a sheet.
  std::vector<std::shared_ptr<PlannedInput>> inputs_;
};

Job Planner::ripJob(const std::shared_ptr<PlannedInput>& input) {
  Job job;
  job.kind = Job::Kind::Rip;
  job.heading = input->name;
  job.named = input;
  job.input = input;
  // Only audio gets a copy; anything else gets its load's message.
  if (isAudio(*input))
    job.writes.push_back(plannedWrite(PlannedWrite::Kind::RipCopy,
                                      fixedCopyName(input->name, copyEndingOf(*input))));
  if (isAudio(*input) && input->correction != nullptr)
    job.writes.push_back(
        plannedWrite(PlannedWrite::Kind::RipCopy,
                     fixedCopyName(input->correction->name, kWavpackCorrectionCopyEnding)));
  return job;
}

Job Planner::jobFor(const std::shared_ptr<PlannedInput>& input, std::set<Identity> visited) {
  inputs_.push_back(input);
  if (input->correction != nullptr) inputs_.push_back(input->correction);
  if (input->file != nullptr && input->kind == InputKind::CueSheet)
    return sheetJob(input, std::move(visited));
  return ripJob(input);
}

// Whether there is an entry of that name, whatever it is: one that cannot
// be opened is still the file meant, and its open says why.
bool entryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Where a FILE name leads: an absolute path as it is, any other from the
// sheet's folder.
std::string fromSheet(const PlannedSheet& sheet, const std::string& name) {
  return name.front() == '/' ? name : folderOf(sheet.name) + name;
}

// The forms of a FILE name that are looked for, in this order: its bytes as
// they stand (Linux names are bytes); when those are not UTF-8, the same
// taken as Windows-1252, the code page a Western Windows names files in,
// in the UTF-8 Linux names use; and each of these with its backslashes
// taken as the separator they are on Windows.
std::vector<std::string> formsOf(const std::string& name) {
  std::vector<std::string> forms = {name};
  if (!isUtf8(name)) forms.push_back(utf8FromWindows1252(name));
  const std::size_t written = forms.size();
  for (std::size_t i = 0; i < written; ++i) {
    if (forms[i].find('\\') == std::string::npos) continue;
    std::string slashes = forms[i];
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    forms.push_back(std::move(slashes));
  }
  return forms;
}

// `name` with the type after the last dot of its last component replaced by
// `ending`, or `ending` added where it has none.
std::string withEnding(const std::string& name, std::string_view ending) {
  const std::size_t baseStart = folderOf(name).size();
  const std::size_t dot = name.rfind('.');
  const std::size_t stemEnd = dot == std::string::npos || dot <= baseStart ? name.size() : dot;
  return name.substr(0, stemEnd) + std::string(ending);
}

// The file a FILE line names: the first of its name's forms that exists;
// failing that, an image compressed after it was ripped, beside which the
// sheet was left naming the WAVE: the same stem with the ending of another
// format the program reads, FLAC, then WAVE, then WavPack, with the line that says so in
// `note`; failing that the name as written, whose open says what is wrong.
std::string sheetFilePath(const PlannedSheet& sheet, const CueFile& file, std::string* note) {
  const std::vector<std::string> forms = formsOf(file.path);
  for (const std::string& form : forms) {
    if (entryExists(fromSheet(sheet, form))) return fromSheet(sheet, form);
  }
  for (const std::string& form : forms) {
    for (const std::string_view ending : {".flac", ".wav", ".wv"}) {
      const std::string other = withEnding(form, ending);
      if (other == form || !entryExists(fromSheet(sheet, other))) continue;
      *note = sheet.name + ", line " + std::to_string(file.line) + ": there is no " +
              fromSheet(sheet, file.path) + "; " + fromSheet(sheet, other) +
              " is read in its place";
      return fromSheet(sheet, other);
    }
  }
  return fromSheet(sheet, file.path);
}

// Where each FILE line leads, relative paths taken from the sheet's
// folder, each opened, with the line that tells which file stands in for
// one that is not there, or an empty one; false with the refusing line
// when one cannot be opened as a file or is a sheet this one is read
// through.
bool Planner::openSheetFiles(const PlannedSheet& sheet, const std::set<Identity>& visited,
                             std::vector<std::shared_ptr<PlannedInput>>* files,
                             std::vector<std::string>* notes, std::string* line) {
  for (const CueFile& file : sheet.sheet.files) {
    std::string note;
    const std::string path = sheetFilePath(sheet, file, &note);
    const std::string at = sheetAt(sheet.name) + "line " + std::to_string(file.line) + ": ";
    if (resolvedPath(path) == resolvedPath(sheet.name)) {
      *line = at + "FILE names the cue sheet itself";
      return false;
    }
    std::shared_ptr<PlannedInput> input = lookAt(path);
    if (input->file == nullptr) {
      *line = at + "cannot open " + path + ": " + input->openError;
      return false;
    }
    if (visited.count(identityOf(*input)) > 0) {
      *line = at + "FILE names " + path + ", a cue sheet this one is read through";
      return false;
    }
    input->kind = rawKindNamed(file.type, input->kind);
    files->push_back(std::move(input));
    notes->push_back(std::move(note));
  }
  return true;
}

Job Planner::sheetJob(const std::shared_ptr<PlannedInput>& input, std::set<Identity> visited) {
  visited.insert(identityOf(*input));
  auto sheet = std::make_shared<PlannedSheet>();
  sheet->name = input->name;
  std::string why;
  if (!readSheetText(*input, &sheet->text, &why))
    return refusedJob(input, "Could not open file " + input->name + "!",
                      "cannot open " + input->name + ": " + why);
  if (!parseCueSheet(sheet->text, &sheet->sheet, &why))
    return refusedJob(input, sheetAt(input->name) + why);
  if (input->file->size > kMaxCueSheetBytes) {
    const auto lines =
        static_cast<unsigned>(std::count(sheet->text.begin(), sheet->text.end(), '\n'));
    return refusedJob(input, sheetAt(input->name) + "line " + std::to_string(lines + 1) +
                                 ": the sheet goes on past 1 MiB, which no cue sheet does");
  }
  std::vector<std::shared_ptr<PlannedInput>> files;
  std::vector<std::string> notes;
  std::string line;
  if (!openSheetFiles(*sheet, visited, &files, &notes, &line)) return refusedJob(input, line);

  Job job;
  job.heading = input->name;
  job.named = input;
  job.sheet = sheet;
  const std::string sheetCopy = fixedCopyName(input->name, kCueCopyEnding);
  if (files.size() == 1) {
    job.kind = Job::Kind::Disc;
    job.input = files.front();
    job.warning = notes.front();
    inputs_.push_back(job.input);
    if (job.input->correction != nullptr) inputs_.push_back(job.input->correction);
    const std::string imageCopy =
        folderOf(input->name) + fixedCopyName(baseOf(job.input->name), copyEndingOf(*job.input));
    job.writes = {plannedWrite(PlannedWrite::Kind::ImageCopy, imageCopy),
                  plannedWrite(PlannedWrite::Kind::SheetCopy, sheetCopy)};
    // A hybrid WavPack image's second image copy is its correction file's.
    if (job.input->correction != nullptr)
      job.writes.push_back(plannedWrite(
          PlannedWrite::Kind::ImageCopy,
          folderOf(input->name) +
              fixedCopyName(baseOf(job.input->correction->name), kWavpackCorrectionCopyEnding)));
    return job;
  }
  // Per-track rips with their sheet: each FILE must be one track's.
  for (const CueFile& file : sheet->sheet.files) {
    if (file.tracks.size() == 1) continue;
    return refusedJob(input, sheetAt(input->name) + "line " +
                                 std::to_string(file.tracks[1].trackLine) +
                                 ": a sheet of several FILE lines must give each FILE "
                                 "one track");
  }
  job.kind = Job::Kind::TrackSheet;
  job.writes = {plannedWrite(PlannedWrite::Kind::SheetCopy, sheetCopy)};
  for (std::size_t i = 0; i < files.size(); ++i) {
    job.members.push_back(jobFor(files[i], visited));
    job.members.back().trackNumber = sheet->sheet.files[i].tracks.front().number;
    if (!notes[i].empty())
      job.members.back().warning =
          notes[i] + (job.members.back().warning.empty() ? "" : "\n") + job.members.back().warning;
  }
  return job;
}

bool sameFile(const PlannedInput* a, const PlannedInput* b) {
  return a != nullptr && b != nullptr && a->file != nullptr && b->file != nullptr &&
         identityOf(*a) == identityOf(*b);
}

bool runs(const Job& job) {
  return job.kind == Job::Kind::Rip || job.kind == Job::Kind::Disc ||
         job.kind == Job::Kind::TrackSheet;
}

// The inputs a job reads: its rip or image, and its members'.
void readsOf(const Job& job, std::vector<const PlannedInput*>* read) {
  if (job.input != nullptr) read->push_back(job.input.get());
  for (const Job& member : job.members) readsOf(member, read);
}

// A named file that a named sheet reads is run through the sheet, once.
void Planner::takeNamedFilesThroughSheets() {
  for (Job& job : plan_.jobs) {
    if (job.kind != Job::Kind::Rip || job.input->file == nullptr) continue;
    for (const Job& sheet : plan_.jobs) {
      if (sheet.kind != Job::Kind::Disc && sheet.kind != Job::Kind::TrackSheet) continue;
      std::vector<const PlannedInput*> read;
      readsOf(sheet, &read);
      const bool readThere = std::any_of(read.begin(), read.end(), [&](const PlannedInput* in) {
        return sameFile(in, job.input.get());
      });
      if (!readThere) continue;
      job.kind = Job::Kind::ThroughSheet;
      job.line = "File is run through the cue sheet " + sheet.heading + ".";
      break;
    }
  }
}

// A named correction file of a hybrid WavPack rip the run reads is read
// with that rip (`bitmend *` names both), not run on its own.
void Planner::takeNamedCorrectionFiles() {
  for (Job& job : plan_.jobs) {
    if (job.kind != Job::Kind::Rip || job.input->file == nullptr) continue;
    for (const std::shared_ptr<PlannedInput>& input : inputs_) {
      if (!sameFile(input->correction.get(), job.input.get())) continue;
      job.kind = Job::Kind::ThroughSheet;
      job.line = "File is the correction file of " + input->name + ": read with it.";
      break;
    }
  }
}

// Whether the write `path` would replace the file `input`: the same entry,
// or an entry that is that file (a rename over it would drop the file's
// name, and with the last name its contents).
bool replaces(const PlannedWrite& write, const PlannedInput& input) {
  if (input.file == nullptr) return false;
  if (write.entry == input.entry) return true;
  struct stat info {};
  return ::lstat(write.entry.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) &&
         Identity{info.st_dev, info.st_ino} == identityOf(input);
}

// The name an earlier output's line gives for what it is a copy of.
std::string copiedFrom(const Job& job, const PlannedWrite& write) {
  if (write.kind == PlannedWrite::Kind::SheetCopy) return job.sheet->name;
  return job.input->name;
}

// Every write of a job, its members' included, with the job that makes it.
void writesOf(const Job& job, std::vector<std::pair<const Job*, const PlannedWrite*>>* writes) {
  for (const PlannedWrite& write : job.writes) writes->emplace_back(&job, &write);
  for (const Job& member : job.members) writesOf(member, writes);
}

// A named file in the place of a job's write that holds what an earlier
// run wrote there is that output, not a rip: it is not scanned and this
// run's replaces it. Decided for every such file before anything runs, so
// the order of the names does not matter; the same rip named twice has one
// copy, claimed by the first.
void Planner::takeEarlierOutputs() {
  std::vector<std::pair<const Job*, const PlannedWrite*>> writes;
  for (const Job& job : plan_.jobs) writesOf(job, &writes);
  for (const auto& [job, write] : writes) {
    for (std::size_t j = 0; j < plan_.jobs.size(); ++j) {
      const Job& candidate = plan_.jobs[j];
      if (claims_[j].first != nullptr || &candidate == job || !runs(candidate) ||
          !replaces(*write, *candidate.named) || !isEarlierOutput_(*job, *write, *candidate.named))
        continue;
      claims_[j] = {job, write};
    }
  }
  for (std::size_t j = 0; j < plan_.jobs.size(); ++j) {
    const auto [job, write] = claims_[j];
    if (job == nullptr) continue;
    plan_.jobs[j].kind = Job::Kind::EarlierCopy;
    plan_.jobs[j].line =
        "File is an earlier repaired copy of " + copiedFrom(*job, *write) + ": not scanned.";
  }
}

bool isRunLogLine(std::string_view line);

// Where log.txt will be written: the file it is, through a link where it
// is one, as the run's log puts it in place.
struct LogPlace {
  bool exists = false;
  std::string entry;
  bool leads = false;  // to a file, whose identity this is
  Identity identity;

  bool is(const PlannedInput& input) const {
    return exists && input.file != nullptr &&
           (input.entry == entry || (leads && identity == identityOf(input)));
  }
};

LogPlace logPlace() {
  LogPlace place;
  struct stat entry {
  }, target{};
  place.exists = ::lstat(kLogName, &entry) == 0;
  place.entry = resolvedPath(kLogName);
  if (!place.exists) return place;
  place.leads = ::stat(kLogName, &target) == 0;
  place.identity = {target.st_dev, target.st_ino};
  if (S_ISLNK(entry.st_mode)) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(kLogName, error);
    if (!error) place.entry = resolvedPath(real.string());
  }
  return place;
}

// Whether the open file holds a log this program wrote, read a piece at a
// time: a noise rip's log is tens of megabytes.
bool holdsRunLog(const RipFile& file) {
  std::string piece(std::size_t{1} << 20, '\0');
  std::string line;
  bool totals = false;
  for (std::uint64_t at = 0; at < file.size;) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), file.size - at));
    if (!readFully(file.fd, reinterpret_cast<std::uint8_t*>(piece.data()), length, at))
      return false;
    at += length;
    for (std::size_t i = 0; i < length; ++i) {
      if (piece[i] != '\n') {
        // No line of a log comes near this; a longer one is no log.
        if (piece[i] == '\0' || line.size() > kMaxCueLineBytes) return false;
        line += piece[i];
        continue;
      }
      if (!isRunLogLine(line)) return false;
      totals = totals || line.ends_with(" samples fixed");
      line.clear();
    }
  }
  return totals && line.empty() && file.size > 0;
}

// log.txt is written last, through a link where it is one: it may replace
// neither a file the run reads nor one it writes. A named log of an
// earlier run is that log, not a rip, and this run's replaces it.
void Planner::takeEarlierLog() {
  const LogPlace log = logPlace();
  if (!log.exists) return;
  for (Job& job : plan_.jobs) {
    if (runs(job) && log.is(*job.named) && holdsRunLog(*job.named->file)) {
      job.kind = Job::Kind::EarlierLog;
      job.line = "File is the log.txt of an earlier run: not scanned.";
    }
  }
  for (const std::shared_ptr<PlannedInput>& input : inputs_) {
    const bool earlierLog = std::any_of(plan_.jobs.begin(), plan_.jobs.end(), [&](const Job& job) {
      return job.kind == Job::Kind::EarlierLog && sameFile(job.named.get(), input.get());
    });
    if (!log.is(*input) || earlierLog) continue;
    plan_.logRefusal = "it would replace the named file " + input->name;
    return;
  }
  std::vector<std::pair<const Job*, const PlannedWrite*>> writes;
  for (const Job& job : plan_.jobs)
    if (runs(job)) writesOf(job, &writes);
  for (const auto& [job, write] : writes) {
    if (write->entry != log.entry) continue;
    plan_.logRefusal = "it would replace " + write->path + ", which this run writes";
    return;
  }
}

// A job refused after it was planned keeps what it holds (the checks
// still to come point into it), but runs no more.
void refuse(Job& job, std::string line) {
  job.kind = Job::Kind::Refused;
  job.line = std::move(line);
}

// What a job's refusal for its copy's place starts with.
std::string refusedFor(const Job& job, const PlannedWrite& write) {
  const char* what = job.kind == Job::Kind::Rip ? "Rip " : "Disc image ";
  return what + job.heading + " refused: its copy " + write.path;
}

// A job is refused when a write of its own would land on a file the run
// reads (other than its own earlier output there) or on the copy of a job
// before it that runs. A refused job writes nothing, so only the writes
// still to come count.
void Planner::refuseCollisionsOf(Job& job, std::vector<const Job*>& running) {
  for (const PlannedWrite& write : job.writes) {
    for (const std::shared_ptr<PlannedInput>& input : inputs_) {
      if (!replaces(write, *input)) continue;
      // Its own earlier output: claimed for this write, or for the same
      // write of a job reading the same file (a rip named twice).
      // A hybrid WavPack copy's correction file goes with it.
      bool ownEarlier = false;
      for (std::size_t j = 0; j < plan_.jobs.size(); ++j) {
        const auto [claimer, claimed] = claims_[j];
        const bool ours = claimer != nullptr &&
                          (claimer == &job || sameFile(claimer->input.get(), job.input.get()));
        const PlannedInput* earlier = plan_.jobs[j].named.get();
        ownEarlier = ownEarlier ||
                     (ours && sameFile(earlier, input.get()) && claimed->entry == write.entry) ||
                     (ours && sameFile(earlier->correction.get(), input.get()));
      }
      if (ownEarlier) continue;
      const bool rip = job.kind == Job::Kind::Rip && isAudio(*input);
      refuse(job, refusedFor(job, write) + " would replace the named " + (rip ? "rip " : "file ") +
                      input->name + "!");
      return;
    }
    for (const Job* before : running) {
      const bool taken =
          std::any_of(before->writes.begin(), before->writes.end(),
                      [&](const PlannedWrite& other) { return other.entry == write.entry; });
      if (!taken) continue;
      refuse(job, refusedFor(job, write) + " would replace the copy of " + before->heading + "!");
      return;
    }
  }
  if (job.kind == Job::Kind::TrackSheet) {
    for (Job& member : job.members)
      if (runs(member)) refuseCollisionsOf(member, running);
  }
  if (runs(job)) running.push_back(&job);
}

void Planner::refuseCollisions() {
  std::vector<const Job*> running;
  for (Job& job : plan_.jobs)
    if (runs(job)) refuseCollisionsOf(job, running);
}

// A sheet named X_fixed.cue that a sheet beside it has as its copy: run as
// asked, with a word that it is a copy.
std::string sheetCopyWarning(const Job& job) {
  const std::string& name = job.sheet->name;
  if (!name.ends_with(kCueCopyEnding)) return {};
  const std::string directory = folderOf(name);
  std::error_code error;
  std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string candidate = directory + entry->path().filename().string();
    if (candidate == name || fixedCopyName(candidate, kCueCopyEnding) != name ||
        !isCueSheetName(candidate))
      continue;
    const std::shared_ptr<PlannedInput> input = lookAt(candidate);
    PlannedSheet original;
    original.name = candidate;
    std::string why;
    if (input->file == nullptr || !readSheetText(*input, &original.text, &why) ||
        !parseCueSheet(original.text, &original.sheet, &why) ||
        !isSheetCopyOf(original, job.sheet->text))
      continue;
    return name + " looks like a repaired copy of " + candidate +
           "; repairing it again can change samples that are right";
  }
  return {};
}

RunPlan Planner::plan(const std::vector<std::string>& names) {
  for (const std::string& name : names) plan_.jobs.push_back(jobFor(lookAt(name), {}));
  claims_.assign(plan_.jobs.size(), {nullptr, nullptr});
  takeEarlierOutputs();
  takeNamedFilesThroughSheets();
  takeNamedCorrectionFiles();
  takeEarlierLog();
  refuseCollisions();
  for (Job& job : plan_.jobs) {
    if (job.kind != Job::Kind::Disc && job.kind != Job::Kind::TrackSheet) continue;
    const std::string copyWarning = sheetCopyWarning(job);
    if (!copyWarning.empty()) job.warning += (job.warning.empty() ? "" : "\n") + copyWarning;
  }
  return std::move(plan_);
}

// The lines a run's log holds: "N suspicious sample(s) in left  channel at
// M:S.ffffff, frame F", the three totals, an empty line, or a heading
// "NAME:".
bool isRunLogLine(std::string_view line) {
  if (line.empty()) return true;
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0) {
    const std::string_view rest = line.substr(digits);
    if (rest == " suspicious samples in left channel" ||
        rest == " suspicious samples in right channel" || rest == " samples fixed")
      return true;
    for (const std::string_view kind : {" suspicious sample(s) in left  channel at ",
                                        " suspicious sample(s) in right channel at "}) {
      if (rest.starts_with(kind) && rest.find(", frame ") != std::string_view::npos) return true;
    }
  }
  return line.back() == ':';
}

}  // namespace

std::string copyEndingOf(const PlannedInput& input) {
  if (input.kind == InputKind::RawPcm || input.kind == InputKind::RawPcmBigEndian)
    return rawCopyEnding(input.name);
  if (input.kind == InputKind::Wavpack) return std::string(kWavpackCopyEnding);
  return std::string(input.kind == InputKind::Flac ? kFlacCopyEnding : kWaveCopyEnding);
}

bool isCueSheetName(const std::string& name) {
  constexpr std::string_view kType = ".cue";
  if (name.size() <= kType.size()) return false;
  const std::string_view type = std::string_view(name).substr(name.size() - kType.size());
  return std::equal(type.begin(), type.end(), kType.begin(),
                    [](char a, char b) { return (a | 0x20) == b; });
}

std::string folderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string baseOf(const std::string& name) {
  return name.substr(folderOf(name).size());
}

std::string sheetCopyName(const std::string& own, std::string_view ending) {
  if (own.find('\\') == std::string::npos) return fixedCopyName(own, ending);
  std::string slashes = own;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  // The folder part is kept as the sheet writes it.
  const std::size_t folder = folderOf(slashes).size();
  return own.substr(0, folder) + fixedCopyName(slashes, ending).substr(folder);
}

bool isSheetCopyOf(const PlannedSheet& original, const std::string& copyText) {
  CueSheet copy;
  std::string why;
  if (!parseCueSheet(copyText, &copy, &why) || copy.files.size() != original.sheet.files.size())
    return false;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < copy.files.size(); ++i) {
    const std::string& own = original.sheet.files[i].path;
    const std::string& named = copy.files[i].path;
    bool allowed = named == own;
    std::vector<std::string> endings = {std::string(kWaveCopyEnding), std::string(kFlacCopyEnding),
                                        std::string(kWavpackCopyEnding)};
    if (isRawType(original.sheet.files[i].type)) endings.push_back(rawCopyEnding(own));
    for (const std::string& ending : endings)
      allowed = allowed || named == sheetCopyName(own, ending) ||
                named == fixedCopyName(baseOf(own), ending);
    if (!allowed) return false;
    names.push_back(named);
  }
  std::string rewritten;
  return rewriteCueFileNames(original.text, original.sheet, names, &rewritten, &why) &&
         rewritten == copyText;
}

DiscImageForm discImageFormOf(InputKind kind) {
  switch (kind) {
    case InputKind::RawPcm:
      return DiscImageForm::RawLittleEndian;
    case InputKind::RawPcmBigEndian:
      return DiscImageForm::RawBigEndian;
    default:
      return DiscImageForm::Told;
  }
}

bool holdsEarlierOutput(const Job& job, const PlannedWrite& write, const PlannedInput& candidate) {
  if (candidate.file == nullptr) return false;
  if (write.kind == PlannedWrite::Kind::SheetCopy) {
    std::string text;
    std::string why;
    // A file past the longest sheet is read in part, which no copy equals.
    return candidate.kind == InputKind::CueSheet && readSheetText(candidate, &text, &why) &&
           isSheetCopyOf(*job.sheet, text);
  }
  if (job.input == nullptr || job.input->file == nullptr || candidate.file == nullptr) return false;
  // A raw image's copy is raw too, which its bytes cannot tell: another
  // file, by its kind.
  const DiscImageForm form = discImageFormOf(job.input->kind);
  const bool sameKind = form == DiscImageForm::Told
                            ? isAudio(candidate) && candidate.kind == job.input->kind
                            : candidate.kind == InputKind::Other;
  const auto fileOf = [](const std::shared_ptr<PlannedInput>& input) {
    return input != nullptr ? input->file.get() : nullptr;
  };
  return sameKind && holdsEarlierCopy(*job.input->file, job.input->name, *candidate.file,
                                      write.kind == PlannedWrite::Kind::ImageCopy, form,
                                      fileOf(job.input->correction), fileOf(candidate.correction));
}

RunPlan planRun(const std::vector<std::string>& names, const EarlierOutputTest& isEarlierOutput) {
  return Planner(isEarlierOutput).plan(names);
}
