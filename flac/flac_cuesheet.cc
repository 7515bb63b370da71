// A CUESHEET block as a cue sheet's tracks.
#include "flac/flac_cuesheet.h"

#include <FLAC/format.h>

#include <cstdint>

namespace {

// The position of a track's index in CD frames, from its sample offset; a
// CD's indexes all stand on a frame's first sample. Null, or what is wrong.
const char* cueFrames(std::uint64_t samples, std::uint32_t* frames) {
  if (samples % kSamplesPerCueFrame != 0) return " is not on a CD frame";
  if (samples / kSamplesPerCueFrame > UINT32_MAX) return " lies past the end of any disc";
  *frames = static_cast<std::uint32_t>(samples / kSamplesPerCueFrame);
  return nullptr;
}

bool invalid(const std::string& why, std::string* err) {
  *err = why;
  return false;
}

// Takes the track `track` into `file`, after the tracks before it.
bool takeTrack(const FLAC__StreamMetadata_CueSheet_Track& track, CueFile* file, std::string* err) {
  const unsigned number = track.number;
  if (number == 0 || number > 99)
    return invalid("its track number " + std::to_string(number) + " is no CD track's", err);
  if (!file->tracks.empty() && number <= file->tracks.back().number)
    return invalid(trackText(number) + " comes after " + trackText(file->tracks.back().number),
                   err);
  CueTrack taken;
  taken.number = number;
  bool haveIndex01 = false;
  for (unsigned i = 0; i < track.num_indices; ++i) {
    const FLAC__StreamMetadata_CueSheet_Index& index = track.indices[i];
    if (index.number > 1) continue;
    std::uint32_t frames = 0;
    if (const char* wrong = cueFrames(track.offset + index.offset, &frames))
      return invalid("an index of " + trackText(number) + wrong, err);
    if (index.number == 1) {
      taken.index01 = frames;
      haveIndex01 = true;
    } else {
      taken.index00 = frames;
    }
  }
  if (!haveIndex01) return invalid(trackText(number) + " has no INDEX 01", err);
  if (!file->tracks.empty() && taken.index01 <= file->tracks.back().index01)
    return invalid("INDEX 01 of " + trackText(number) + " is not after that of " +
                       trackText(file->tracks.back().number),
                   err);
  file->tracks.push_back(taken);
  return true;
}

}  // namespace

EmbeddedCueSheet cueSheetTracks(const FLAC__StreamMetadata* block, const std::string& path,
                                CueFile* file, std::string* err) {
  *file = CueFile{};
  if (block == nullptr || block->type != FLAC__METADATA_TYPE_CUESHEET)
    return EmbeddedCueSheet::None;
  const FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
  file->path = path;
  // The last track is the lead-out, which marks the end of the audio.
  for (unsigned i = 0; i + 1 < sheet.num_tracks; ++i) {
    if (!takeTrack(sheet.tracks[i], file, err)) {
      *file = CueFile{};
      return EmbeddedCueSheet::Invalid;
    }
  }
  if (file->tracks.empty()) {
    *err = "it has no tracks";
    return EmbeddedCueSheet::Invalid;
  }
  return EmbeddedCueSheet::Found;
}
