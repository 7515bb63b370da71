// The APEv2 tag at the end of the file (in front of an ID3v1 tag where
// there is one): its 32-byte footer, then its items, each a value length,
// flags, a key ending in a zero byte and the value.
#include "wavpack/wavpack_tags.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/audio_image.h"
#include "image/cue_sheet.h"
#include "image/load.h"

namespace {

constexpr std::uint64_t kId3v1Bytes = 128;
constexpr std::uint64_t kApeFooterBytes = 32;
// Keys are at most 255 bytes, and no ripper's sheet comes near a MiB.
constexpr std::size_t kMostKeyBytes = 255;
constexpr std::uint32_t kMostSheetBytes = 1u << 20;

bool sameKey(const std::string& key, const char* wanted) {
  const std::size_t length = std::strlen(wanted);
  if (key.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if ((key[i] | 0x20) != (wanted[i] | 0x20)) return false;
  return true;
}

// The item `wanted` of the tag whose items stand in [at, end), read into
// `value`; false when there is none or a read failed.
bool findItem(const FileIo& io, int fd, std::uint64_t at, std::uint64_t end, std::uint32_t count,
              const char* wanted, std::string* value, bool* tooLong) {
  std::uint8_t head[8 + kMostKeyBytes + 1];
  for (std::uint32_t i = 0; i < count && end - at >= 9; ++i) {
    const auto available = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, end - at));
    if (!readFully(io, fd, head, available, at)) return false;
    const std::uint32_t length = readLe32(head), flags = readLe32(head + 4);
    const auto* key = reinterpret_cast<const char*>(head + 8);
    const std::size_t keyBytes = strnlen(key, available - 8);
    if (keyBytes == available - 8) return false;
    const std::uint64_t valueAt = at + 8 + keyBytes + 1;
    if (length > end - valueAt) return false;
    // Text items only: binary ones (a cover) are skipped over.
    if (sameKey(std::string(key, keyBytes), wanted) && ((flags >> 1) & 3) == 0) {
      if (length > kMostSheetBytes) {
        *tooLong = true;
        return true;
      }
      value->resize(length);
      return readFully(io, fd, reinterpret_cast<std::uint8_t*>(value->data()), length, valueAt);
    }
    at = valueAt + length;
  }
  return false;
}

}  // namespace

EmbeddedCueSheet wavpackCueSheet(const FileIo& io, int fd, std::uint64_t trailerAt,
                                 std::uint64_t fileEnd, const std::string& path, CueFile* file,
                                 std::string* why) {
  *file = CueFile{};
  std::uint64_t end = fileEnd;
  std::uint8_t bytes[kApeFooterBytes];
  if (end - trailerAt >= kId3v1Bytes && readFully(io, fd, bytes, 3, end - kId3v1Bytes) &&
      std::memcmp(bytes, "TAG", 3) == 0)
    end -= kId3v1Bytes;
  if (end - trailerAt < kApeFooterBytes ||
      !readFully(io, fd, bytes, kApeFooterBytes, end - kApeFooterBytes) ||
      std::memcmp(bytes, "APETAGEX", 8) != 0)
    return EmbeddedCueSheet::None;
  // The tag's size counts its items and its footer, not its header.
  const std::uint32_t size = readLe32(bytes + 12), count = readLe32(bytes + 16);
  if (size < kApeFooterBytes || size > end - trailerAt) return EmbeddedCueSheet::None;
  std::string text;
  bool tooLong = false;
  if (!findItem(io, fd, end - size, end - kApeFooterBytes, count, "Cuesheet", &text, &tooLong))
    return EmbeddedCueSheet::None;
  if (tooLong) {
    *why = "its Cuesheet tag goes on past 1 MiB, which no cue sheet does";
    return EmbeddedCueSheet::Invalid;
  }
  CueSheet sheet;
  std::string fault;
  if (!parseCueSheet(text, &sheet, &fault)) {
    *why = "its Cuesheet tag, " + fault;
    return EmbeddedCueSheet::Invalid;
  }
  if (sheet.files.size() != 1) {
    *why = "its Cuesheet tag names " + std::to_string(sheet.files.size()) +
           " files; a disc image's sheet names one";
    return EmbeddedCueSheet::Invalid;
  }
  *file = std::move(sheet.files.front());
  file->path = path;
  return EmbeddedCueSheet::Found;
}
