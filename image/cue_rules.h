// The rules a disc's tracks are held to, wherever its sheet was read from:
// the text of a cue sheet, or a FLAC image's CUESHEET block. Each reader
// hands them its tracks and indexes in the order it finds them, with the
// line they stand on (0 where the sheet has no lines), and they build the
// FILE's tracks or say what is wrong. One set of checks for both, so that
// a block cannot lay out a disc a sheet of the same tracks would be refused
// for. A failure is one line in `err`: "line N: WHAT", or WHAT alone for a
// sheet without lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/cue_track.h"

// "track NN", as every message names a track: two digits, as sheets write
// the numbers.
std::string trackText(unsigned number);

// "line N: what", or `what` alone for line 0.
std::string cueLineText(unsigned line, const std::string& what);

// "mm:ss:ff" of `frames` CD frames.
std::string cueTimeText(std::uint64_t frames);

// A position given in samples as CD frames: it must stand on a frame's
// first sample, as every position on a CD does, and within what CD frames
// can count. False with the reason, naming `what`, in `err`.
bool cueFramesAt(std::uint64_t samples, const std::string& what, std::uint32_t* frames,
                 std::string* err);

class CueRules {
 public:
  // A track numbered `number` on `line`: numbered 01 to 99, rising through
  // the sheet, and of audio (`type` says what else it is when not). The
  // track before it is closed into `tracks` first.
  bool track(unsigned number, bool audio, std::string_view type, unsigned line,
             std::vector<CueTrack>* tracks, std::string* err);

  // An index of the open track at `frames` from the start of its FILE:
  // numbered 00 to 99, rising within the track, each after the index
  // before it in the FILE.
  bool index(unsigned number, std::uint32_t frames, unsigned line, std::string* err);

  // Closes the open track, if any, into `tracks`: it must have its INDEX 01.
  bool closeTrack(std::vector<CueTrack>* tracks, std::string* err);

  // A FILE must have a track: `tracks` are those of the FILE on `line`.
  static bool closeFile(const std::vector<CueTrack>& tracks, unsigned line, std::string* err);

  // A new FILE, whose times count from its own start. A track whose TRACK
  // line and INDEX 00 came before it and whose INDEX 01 comes after it (how
  // rippers write per-track files with the gaps appended: the pregap is the
  // end of the file before) goes with the new FILE, its INDEX 00 dropped,
  // since it counts in the other file's time. Every other open track is
  // closed into `previous`, the tracks of the FILE before.
  bool startFile(std::vector<CueTrack>* previous, std::string* err);

  // The lead-out, at `frames` (none when not given): there, after the last
  // track's every index and within the `audioSamples` of the stream.
  bool leadOut(std::optional<std::uint32_t> frames, std::uint64_t audioSamples, unsigned line,
               std::string* err) const;

 private:
  std::optional<CueTrack> open_;
  bool haveIndex01_ = false;  // the open track's
  unsigned lastNumber_ = 0;
  int lastIndex_ = -1;
  // The last index time met in the current FILE.
  std::optional<std::uint32_t> lastTime_;
};
