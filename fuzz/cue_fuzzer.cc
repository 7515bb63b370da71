// The cue sheet reader on arbitrary bytes, handed over in a heap block of
// exactly their length so that AddressSanitizer stops any read past them.
// Either the sheet is read, with at least one FILE, each with tracks whose
// numbers rise through the sheet and whose INDEX 01s rise within their
// file, laid out over any length of audio as ranges that follow each other
// and written again with other names into a sheet that reads the same; or
// it is refused with one line naming a line of the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/cue_sheet.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkLayout(const CueFile& file, std::uint64_t audioSamples) {
  CueLayout layout;
  std::string err;
  const std::uint64_t lastStart = std::uint64_t{file.tracks.back().index01} * kSamplesPerCueFrame;
  const bool laidOut = layOutCueTracks(file, audioSamples, &layout, &err);
  require(laidOut == (lastStart < audioSamples));
  if (!laidOut) {
    require(err.starts_with("line ") && err.find('\n') == std::string::npos);
    require(layout.tracks.empty());
    return;
  }
  require(layout.tracks.size() == file.tracks.size());
  require(layout.hidden == layout.tracks.front().first);
  for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
    require(layout.tracks[i].number == file.tracks[i].number);
    require(layout.tracks[i].first < layout.tracks[i].end);
    const std::uint64_t next =
        i + 1 < layout.tracks.size() ? layout.tracks[i + 1].first : audioSamples;
    require(layout.tracks[i].end == next);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> bytes(new char[size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  const std::string_view text(bytes.get(), size);

  CueSheet sheet;
  std::string err;
  if (!parseCueSheet(text, &sheet, &err)) {
    require(sheet.files.empty());
    require(err.starts_with("line ") && !err.empty() && err.find('\n') == std::string::npos);
    // The line named is one the input has (an empty input has line 1).
    const unsigned long line = std::strtoul(err.c_str() + 5, nullptr, 10);
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    require(line >= 1 && line <= lines);
    return 0;
  }

  require(!sheet.files.empty());
  unsigned lastNumber = 0;
  std::vector<std::string> names;
  for (const CueFile& file : sheet.files) {
    require(!file.path.empty() && !file.tracks.empty());
    require(file.pathAt + file.pathLength <= text.size());
    std::uint32_t lastIndex = 0;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
      const CueTrack& track = file.tracks[i];
      require(track.number > lastNumber && track.number <= 99);
      require(i == 0 || track.index01 > lastIndex);
      require(!track.index00 || *track.index00 < track.index01);
      lastNumber = track.number;
      lastIndex = track.index01;
    }
    // Audio ending just before, at, and just after the last track's start.
    const std::uint64_t lastStart = std::uint64_t{lastIndex} * kSamplesPerCueFrame;
    for (std::uint64_t end : {lastStart, lastStart + 1, lastStart + 588 * 75})
      checkLayout(file, end);
    names.push_back("copy " + std::to_string(names.size()) + ".wav");
  }

  std::string rewritten;
  if (!rewriteCueFileNames(text, sheet, names, &rewritten, &err)) {
    // Only a FILE line that the new name makes too long for the reader, or
    // one with a quote after its path that a quoted name would run into.
    require(err.starts_with("line ") &&
            (err.ends_with(" bytes") || err.ends_with("which a quoted name would run into")));
    return 0;
  }
  CueSheet again;
  require(parseCueSheet(rewritten, &again, &err));
  require(again.files.size() == sheet.files.size());
  for (std::size_t i = 0; i < again.files.size(); ++i) {
    require(again.files[i].path == names[i]);
    require(again.files[i].type == sheet.files[i].type);
    require(again.files[i].tracks.size() == sheet.files[i].tracks.size());
    for (std::size_t t = 0; t < again.files[i].tracks.size(); ++t) {
      require(again.files[i].tracks[t].number == sheet.files[i].tracks[t].number);
      require(again.files[i].tracks[t].index01 == sheet.files[i].tracks[t].index01);
    }
  }
  return 0;
}
