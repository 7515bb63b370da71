// The rules of a disc's tracks and indexes, kept as they come: the open
// track, the last track number and index number, and the last index time of
// the FILE.
#include "image/cue_rules.h"

#include <cstdio>

namespace {

// The highest number a CD gives a track or an index.
constexpr unsigned kLastCdNumber = 99;

// Returns false in every case, so that a rule can store its message and refuse in one return
// statement. err must not be null.
bool fail(unsigned line, const std::string& what, std::string* err) {
  *err = cueLineText(line, what);
  return false;
}

}  // namespace

std::string trackText(unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "track %02u", number);
  return text;
}

std::string cueLineText(unsigned line, const std::string& what) {
  if (line == 0) return what;
  return "line " + std::to_string(line) + ": " + what;
}

// Minutes are not carried into hours and may grow past two digits. At the CD's 75 frames a second,
// 10,000 frames are 133 seconds and 25 frames, shown as 02:13:25.
std::string cueTimeText(std::uint64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(frames / kCueFramesPerSecond / 60),
                static_cast<unsigned long long>(frames / kCueFramesPerSecond % 60),
                static_cast<unsigned long long>(frames % kCueFramesPerSecond));
  return text;
}

// Writes *frames only on success. The division is checked for a remainder first, so a time between
// two frames is refused and never rounded.
bool cueFramesAt(std::uint64_t samples, const std::string& what, std::uint32_t* frames,
                 std::string* err) {
  if (samples % kSamplesPerCueFrame != 0) return fail(0, what + " is not on a CD frame", err);
  if (samples / kSamplesPerCueFrame > UINT32_MAX)
    return fail(0, what + " lies past the end of any disc", err);
  *frames = static_cast<std::uint32_t>(samples / kSamplesPerCueFrame);
  return true;
}

// Opens a track, which reaches the list only when a later call closes it, so the last one needs a
// closeTrack of its own. Numbers may start above 01 and skip: 03 then 07 passes, 07 then 07 does
// not.
bool CueRules::track(unsigned number, bool audio, std::string_view type, unsigned line,
                     std::vector<CueTrack>* tracks, std::string* err) {
  if (number == 0) return fail(line, "track 00: tracks are numbered from 01", err);
  if (number > kLastCdNumber)
    return fail(line, trackText(number) + ": a CD's tracks are numbered up to 99", err);
  if (number <= lastNumber_)
    return fail(
        line,
        trackText(number) + " follows " + trackText(lastNumber_) + ": track numbers must increase",
        err);
  if (!audio)
    return fail(line, trackText(number) + " is " + std::string(type) + ", not AUDIO", err);
  if (!closeTrack(tracks, err)) return false;
  open_ = CueTrack{};
  open_->number = number;
  open_->trackLine = line;
  lastNumber_ = number;
  // Below any index number, so that the new track may begin with INDEX 00 as well as 01.
  lastIndex_ = -1;
  return true;
}

bool CueRules::index(unsigned number, std::uint32_t frames, unsigned line, std::string* err) {
  if (!open_) return fail(line, "INDEX before any TRACK line", err);
  const std::string track = trackText(open_->number);
  if (number > kLastCdNumber)
    return fail(line,
                "index " + std::to_string(number) + " of " + track +
                    ": a CD's indexes are numbered up to 99",
                err);
  if (static_cast<int>(number) <= lastIndex_)
    return fail(line, "index numbers of " + track + " must increase", err);
  // lastTime_ outlives the track, so the first index of a track must also come after the last
  // index of the one before it. It is empty at the start of a FILE, where time 0 is therefore
  // accepted.
  if (lastTime_ && frames <= *lastTime_)
    return fail(line,
                "time " + cueTimeText(frames) + " of " + track +
                    " is not after the time before it, " + cueTimeText(*lastTime_),
                err);
  // Only indexes 00 and 01 are stored. Higher ones still count for the order of numbers and times
  // checked above.
  if (number == 0) open_->index00 = frames;
  if (number == 1) {
    open_->index01 = frames;
    // A track read from no text still has its INDEX 01 once it is met.
    open_->index01Line = line;
    haveIndex01_ = true;
  }
  lastIndex_ = static_cast<int>(number);
  lastTime_ = frames;
  return true;
}

// With no track open this succeeds and adds nothing, so calling it twice is harmless. A track
// refused for its missing INDEX 01 stays open.
bool CueRules::closeTrack(std::vector<CueTrack>* tracks, std::string* err) {
  if (!open_) return true;
  if (!haveIndex01_)
    return fail(open_->trackLine, trackText(open_->number) + " has no INDEX 01", err);
  tracks->push_back(*open_);
  open_.reset();
  haveIndex01_ = false;
  return true;
}

bool CueRules::closeFile(const std::vector<CueTrack>& tracks, unsigned line, std::string* err) {
  if (!tracks.empty()) return true;
  return fail(line, line == 0 ? "it has no tracks" : "FILE has no tracks", err);
}

// A track that has its INDEX 00 in one FILE and its INDEX 01 in the next is carried over. Its
// index00 is dropped, being a time in the earlier file, while lastNumber_ stays, so track numbers
// go on increasing across files.
bool CueRules::startFile(std::vector<CueTrack>* previous, std::string* err) {
  std::optional<CueTrack> carried;
  if (open_ && !haveIndex01_ && open_->index00) {
    carried = *open_;
    carried->index00.reset();
    open_.reset();
  }
  // The carried track has to be out of open_ by now, or closeTrack would refuse it for having no
  // INDEX 01 yet.
  if (previous != nullptr && !closeTrack(previous, err)) return false;
  open_ = carried;
  lastTime_.reset();
  lastIndex_ = -1;
  return true;
}

bool CueRules::leadOut(std::optional<std::uint32_t> frames, std::uint64_t audioSamples,
                       unsigned line, std::string* err) const {
  if (!frames) return fail(line, "it has no lead-out after " + trackText(lastNumber_), err);
  const std::string at = "the lead-out at " + cueTimeText(*frames);
  // Widened to 64 bits before multiplying, since a large frame count would overflow 32 bits in
  // samples. A lead-out exactly at the end of the audio is accepted.
  if (std::uint64_t{*frames} * kSamplesPerCueFrame > audioSamples)
    return fail(
        line,
        at + " is past the end of the audio, " + cueTimeText(audioSamples / kSamplesPerCueFrame),
        err);
  // Equality is refused too, as it would leave the last index with no audio before the lead-out.
  if (lastTime_ && *frames <= *lastTime_)
    return fail(line, at + " is not after the time before it, " + cueTimeText(*lastTime_), err);
  return true;
}
