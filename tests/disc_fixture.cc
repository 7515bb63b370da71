/*
 * Builds test discs in memory, as cue text, libFLAC metadata and raw WAVE bytes. Both cue builders
 * read the same DiscLayout, whose positions are in stereo frames; the text form divides them down
 * to CD frames, while the block keeps them as they are. The sample writers change a caller's WAVE
 * string in place through one offset formula, so the string must already be long enough. Drops go
 * in after the murmur, which would otherwise overwrite them.
 */
#include "tests/disc_fixture.h"

#include <FLAC/metadata.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "image/audio_image.h"

namespace {

constexpr std::size_t kHeader = kCanonicalHeaderBytes;

// Frame 10, channel 1 lies at 44 + 40 + 2 = byte 86. Widening before the multiplication keeps
// large frame numbers from wrapping at 32 bits.
std::size_t samplePlace(std::uint32_t frame, int channel) {
  return kHeader + 4 * std::size_t{frame} + 2 * static_cast<std::size_t>(channel);
}

}  // namespace

std::string cueTime(std::uint32_t frames) {
  // A remainder below 588 is dropped. 2,691,864 frames make 4578 CD frames, at 75 a second:
  // "01:01:03".
  const std::uint32_t cdFrames = frames / kFramesPerCdFrame;
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", cdFrames / 75 / 60, cdFrames / 75 % 60,
                cdFrames % 75);
  return text;
}

std::string discCueSheet(const DiscLayout& disc, const std::string& fileWord,
                         const std::string& eol, bool byteOrderMark) {
  std::string text = byteOrderMark ? "\xEF\xBB\xBF" : "";
  text += "REM GENRE Ambient" + eol;
  text += "REM DATE 2009" + eol;
  text += "PERFORMER \"Vandrel\"" + eol;
  text += "TITLE \"Vandrel 2\"" + eol;
  text += "FILE " + fileWord + " WAVE" + eol;
  for (const DiscTrack& track : disc.tracks) {
    char number[8];
    std::snprintf(number, sizeof number, "%02u", track.number);
    text += std::string("  TRACK ") + number + " AUDIO" + eol;
    text += std::string("    TITLE \"Track ") + number + "\"" + eol;
    if (track.index00) text += "    INDEX 00 " + cueTime(*track.index00) + eol;
    text += "    INDEX 01 " + cueTime(track.index01) + eol;
  }
  return text;
}

FLAC__StreamMetadata* discCueSheetBlock(const DiscLayout& disc) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
  FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
  sheet.lead_in = 2 * kFramesPerSecond;
  sheet.is_cd = true;
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    const DiscTrack& track = disc.tracks[i];
    const auto at = static_cast<unsigned>(i);
    FLAC__metadata_object_cuesheet_insert_blank_track(block, at);
    // Inserting a track may move the array, so tracks are reached through the sheet by index each
    // time, with no pointer kept.
    sheet.tracks[at].number = static_cast<FLAC__byte>(track.number);
    const std::uint32_t start = track.index00.value_or(track.index01);
    sheet.tracks[at].offset = start;
    unsigned indices = 0;
    if (track.index00) {
      FLAC__metadata_object_cuesheet_track_insert_blank_index(block, at, indices);
      sheet.tracks[at].indices[indices++].number = 0;
    }
    FLAC__metadata_object_cuesheet_track_insert_blank_index(block, at, indices);
    sheet.tracks[at].indices[indices].number = 1;
    // With INDEX 00 at 88200 and INDEX 01 at 176400, the track starts at 88200 and this offset is
    // 88200; without a pregap it is 0.
    sheet.tracks[at].indices[indices].offset = track.index01 - start;
  }
  const auto leadOut = static_cast<unsigned>(disc.tracks.size());
  FLAC__metadata_object_cuesheet_insert_blank_track(block, leadOut);
  sheet.tracks[leadOut].number = 170;
  sheet.tracks[leadOut].offset = disc.frames;
  const char* why = nullptr;
  if (!FLAC__metadata_object_cuesheet_is_legal(block, true, &why))
    throw std::runtime_error(std::string("the fixture's CUESHEET is not a CD's: ") + why);
  return block;
}

std::string trackRip(const std::string& image, std::uint32_t first, std::uint32_t end) {
  std::string rip(kHeader, '\0');
  writeCanonicalHeader(reinterpret_cast<std::uint8_t*>(rip.data()), 4 * (end - first));
  // substr stops at the image's end, so `end` must not pass it, or the header would declare more
  // bytes than follow.
  return rip + image.substr(kHeader + 4 * std::size_t{first}, 4 * std::size_t{end - first});
}

void setSample(std::string& wave, std::uint32_t frame, int channel, std::int16_t value) {
  writeLe16(reinterpret_cast<std::uint8_t*>(wave.data() + samplePlace(frame, channel)),
            static_cast<std::uint16_t>(value));
}

void fillQuietMurmur(std::string& wave, std::uint32_t first, std::uint32_t end) {
  for (std::uint32_t frame = first; frame < end; ++frame) {
    // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic. Left
    // stays within -200 to 200, right within -150 to 156; frame 11 gets -194 and 126.
    setSample(wave, frame, 0, static_cast<std::int16_t>(static_cast<int>(frame * 37 % 401) - 200));
    setSample(wave, frame, 1, static_cast<std::int16_t>(static_cast<int>(frame * 53 % 307) - 150));
  }
}

void writeDrops(std::string& wave, std::uint32_t first, const Drops& drops) {
  for (const auto& [frame, channel] : drops) setSample(wave, first + frame, channel, -16384);
}
