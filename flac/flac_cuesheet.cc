// A CUESHEET block, or a CUESHEET tag's text, as a cue sheet's tracks.
#include "flac/flac_cuesheet.h"

#include <FLAC/format.h>

#include <cstdint>

#include "image/cue_rules.h"

namespace {

// A CD's lead-out track is numbered 170; a sheet of another medium's, 255.
bool isLeadOut(const FLAC__StreamMetadata_CueSheet_Track& track) {
  return track.number == 170 || track.number == 255;
}

// "INDEX NN", as a sheet writes the numbers.
std::string indexText(unsigned number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return "INDEX " + digits;
}

// Each index of `track` handed to `rules`, at the track's offset and its
// own, in CD frames.
bool takeIndexes(const FLAC__StreamMetadata_CueSheet_Track& track, CueRules& rules,
                 std::string* err) {
  for (unsigned i = 0; i < track.num_indices; ++i) {
    const FLAC__StreamMetadata_CueSheet_Index& index = track.indices[i];
    const std::string what = indexText(index.number) + " of " + trackText(track.number);
    // Offsets of 64 bits each: a sum past 64 bits is past any disc too, and
    // is taken as the last CD frame's start that 64 bits can count.
    std::uint64_t samples = 0;
    if (__builtin_add_overflow(track.offset, index.offset, &samples))
      samples = UINT64_MAX - UINT64_MAX % kSamplesPerCueFrame;
    std::uint32_t frames = 0;
    if (!cueFramesAt(samples, what, &frames, err) || !rules.index(index.number, frames, 0, err))
      return false;
  }
  return true;
}

// The tracks of the block, each and its indexes held to the rules, and the
// lead-out that must follow them within the stream.
bool readBlock(const FLAC__StreamMetadata_CueSheet& sheet, std::uint64_t samples, CueFile* file,
               std::string* err) {
  CueRules rules;
  const bool leadOutLast = sheet.num_tracks > 0 && isLeadOut(sheet.tracks[sheet.num_tracks - 1]);
  const unsigned count = sheet.num_tracks - (leadOutLast ? 1 : 0);
  for (unsigned t = 0; t < count; ++t) {
    const FLAC__StreamMetadata_CueSheet_Track& track = sheet.tracks[t];
    if (!rules.track(track.number, track.type == 0, "a data track", 0, &file->tracks, err) ||
        !takeIndexes(track, rules, err))
      return false;
  }
  if (!rules.closeTrack(&file->tracks, err) || !CueRules::closeFile(file->tracks, 0, err))
    return false;
  std::optional<std::uint32_t> leadOut;
  if (leadOutLast) {
    std::uint32_t frames = 0;
    if (!cueFramesAt(sheet.tracks[count].offset, "the lead-out", &frames, err)) return false;
    leadOut = frames;
  }
  return rules.leadOut(leadOut, samples, 0, err);
}

// A fault of the sheet in a CUESHEET tag, told with the tag's line.
constexpr const char* kInTag = "its CUESHEET tag, ";

// The one FILE of the sheet in a CUESHEET tag, which is the image itself
// whatever name it gives, laid out over its `samples`.
bool readTag(const std::vector<std::string>& tags, std::uint64_t samples, CueFile* file,
             std::string* err) {
  if (tags.size() != 1) {
    *err = "it has " + std::to_string(tags.size()) + " CUESHEET tags: which is its sheet?";
    return false;
  }
  CueSheet sheet;
  CueLayout layout;
  if (!parseCueSheet(tags.front(), &sheet, err)) {
    *err = kInTag + *err;
    return false;
  }
  if (sheet.files.size() != 1) {
    *err = "its CUESHEET tag names " + std::to_string(sheet.files.size()) +
           " files; an image's own sheet names the image alone";
    return false;
  }
  *file = std::move(sheet.files.front());
  if (layOutCueTracks(*file, samples, &layout, err)) return true;
  *err = kInTag + *err;
  return false;
}

}  // namespace

EmbeddedSheet embeddedSheetOf(const FLAC__StreamMetadata* block,
                              const std::vector<std::string>& tags, const std::string& path,
                              std::uint64_t samples) {
  EmbeddedSheet sheet;
  const bool haveBlock = block != nullptr && block->type == FLAC__METADATA_TYPE_CUESHEET;
  if (!haveBlock && tags.empty()) return sheet;
  const bool read = haveBlock ? readBlock(block->data.cue_sheet, samples, &sheet.file, &sheet.why)
                              : readTag(tags, samples, &sheet.file, &sheet.why);
  if (!read) {
    sheet.file = CueFile{};
    sheet.kind = EmbeddedCueSheet::Invalid;
    return sheet;
  }
  sheet.file.path = path;
  sheet.kind = EmbeddedCueSheet::Found;
  return sheet;
}
