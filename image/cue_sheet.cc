// The cue sheet reader: a line at a time, each line checked to be text,
// cut into words (a word in quotes may hold spaces), and taken by its first
// word. Rippers write a handful of keywords; the ones that only describe
// the disc are let through unread, the four that place the audio (FILE,
// TRACK, INDEX and, unread, the gap lengths) are checked as they come (by
// the rules a FLAC image's CUESHEET block is held to as well), and
// whatever else is refused by name, since a sheet half understood would lay
// the tracks out wrongly without a word.
#include "image/cue_sheet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "image/cue_rules.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines that describe the disc or a track but do not place any audio.
// CDTEXTFILE names a file of CD-TEXT, which has no audio either.
constexpr std::array<std::string_view, 10> kIgnoredKeywords = {
    "REM",     "PERFORMER",  "TITLE",  "FLAGS",   "ISRC",
    "CATALOG", "SONGWRITER", "PREGAP", "POSTGAP", "CDTEXTFILE",
};

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
           return upper(x) == upper(y);
         });
}

// A track read from elsewhere than a sheet's text (a FLAC file's CUESHEET
// block) has line 0, and its checks have no line to name.
std::string atLine(unsigned line, const std::string& what) {
  return cueLineText(line, what);
}

std::string hexByte(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", c);
  return text;
}

// Why `line` is no line of text, or empty: a control character other than
// a tab (a NUL byte, a lone carriage return) or bytes that are not UTF-8.
std::string notText(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return "control character " + hexByte(c);
      ++i;
      continue;
    }
    // The lead byte gives the length and the smallest value that length may
    // carry, so that overlong forms, surrogates and values past U+10FFFF
    // are refused as UTF-8 refuses them.
    std::size_t length = 0;
    std::uint32_t value = 0, least = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, value = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, value = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, value = c & 0x07, least = 0x10000;
    } else {
      return "byte " + hexByte(c) + " is not UTF-8";
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k == line.size()) return "a UTF-8 character cut short";
      const auto next = static_cast<unsigned char>(line[i + k]);
      if ((next & 0xC0) != 0x80) return "byte " + hexByte(c) + " is not UTF-8";
      value = value << 6 | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return "byte " + hexByte(c) + " is not UTF-8";
    i += length;
  }
  return {};
}

struct Word {
  std::string_view text;  // without quotes
  std::size_t at = 0;     // offset in the line, of the opening quote where quoted
  std::size_t length = 0;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Cuts `line` into words; false with the reason where a quote is not closed
// or a closing quote runs into the next word.
bool splitWords(std::string_view line, std::vector<Word>* words, std::string* why) {
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return true;
    const std::size_t start = i;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        *why = "a quote that is not closed";
        return false;
      }
      i = close + 1;
      if (i < line.size() && !isBlank(line[i])) {
        *why = "no space after a closing quote";
        return false;
      }
      words->push_back({line.substr(start + 1, close - start - 1), start, i - start});
    } else {
      while (i < line.size() && !isBlank(line[i])) ++i;
      words->push_back({line.substr(start, i - start), start, i - start});
    }
  }
}

// A number of one to `maxDigits` decimal digits.
bool readNumber(std::string_view text, std::size_t maxDigits, unsigned* value) {
  if (text.empty() || text.size() > maxDigits) return false;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *value = v;
  return true;
}

// "mm:ss:ff" into CD frames; false with the reason.
bool readTime(std::string_view text, std::uint32_t* frames, std::string* why) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  unsigned minutes = 0, seconds = 0, frame = 0;
  if (second == std::string_view::npos || !readNumber(text.substr(0, first), 3, &minutes) ||
      !readNumber(text.substr(first + 1, second - first - 1), 2, &seconds) ||
      !readNumber(text.substr(second + 1), 2, &frame)) {
    *why = "time \"" + std::string(text) + "\" is not mm:ss:ff";
    return false;
  }
  if (seconds >= 60) {
    *why = "time " + std::string(text) + " has " + std::to_string(seconds) +
           " seconds; a minute has 60 (00-59)";
    return false;
  }
  if (frame >= kCueFramesPerSecond) {
    *why = "time " + std::string(text) + " has frame " + std::to_string(frame) +
           "; a second has 75 frames (00-74)";
    return false;
  }
  *frames = (minutes * 60 + seconds) * kCueFramesPerSecond + frame;
  return true;
}

std::string timeText(std::uint64_t frames) {
  return cueTimeText(frames);
}

// The reader's state between lines.
class Reader {
 public:
  explicit Reader(CueSheet* sheet) : sheet_(sheet) {}

  // Takes one line (without its line end) that starts at `lineAt` in the
  // sheet's text.
  bool take(std::string_view line, std::size_t lineAt, unsigned lineNo, std::string* err) {
    std::vector<Word> words;
    std::string why;
    if (!splitWords(line, &words, &why)) return fail(lineNo, why, err);
    if (words.empty()) return true;
    const std::string_view keyword = words[0].text;
    if (line[words[0].at] == '"') return fail(lineNo, "a line cannot start with a quote", err);
    for (std::string_view ignored : kIgnoredKeywords) {
      if (sameWord(keyword, ignored)) return true;
    }
    if (sameWord(keyword, "FILE")) return takeFile(words, lineAt, lineNo, err);
    if (sameWord(keyword, "TRACK")) return takeTrack(words, lineNo, err);
    if (sameWord(keyword, "INDEX")) return takeIndex(words, lineNo, err);
    return fail(lineNo, "unknown keyword \"" + std::string(keyword) + "\"", err);
  }

  // At the end of the text, after `lines` lines.
  bool finish(unsigned lines, std::string* err) {
    if (!sheet_->files.empty() && !closeFile(err)) return false;
    if (sheet_->files.empty()) return fail(lines, "the cue sheet has no FILE line", err);
    return true;
  }

 private:
  static bool fail(unsigned lineNo, const std::string& what, std::string* err) {
    *err = atLine(lineNo, what);
    return false;
  }

  bool takeFile(const std::vector<Word>& words, std::size_t lineAt, unsigned lineNo,
                std::string* err) {
    if (words.size() != 3)
      return fail(lineNo, "FILE takes a path and a type: FILE \"PATH\" WAVE", err);
    if (words[1].text.empty()) return fail(lineNo, "FILE names no file", err);
    // A pregap before this line may go with the track of the new file.
    if (!sheet_->files.empty()) {
      const CueFile& previous = sheet_->files.back();
      if (!rules_.startFile(&sheet_->files.back().tracks, err) ||
          !CueRules::closeFile(previous.tracks, previous.line, err))
        return false;
    }
    CueFile file;
    file.path = std::string(words[1].text);
    file.type = std::string(words[2].text);
    file.line = lineNo;
    file.pathAt = lineAt + words[1].at;
    file.pathLength = words[1].length;
    sheet_->files.push_back(std::move(file));
    return true;
  }

  bool takeTrack(const std::vector<Word>& words, unsigned lineNo, std::string* err) {
    if (sheet_->files.empty()) return fail(lineNo, "TRACK before any FILE line", err);
    unsigned number = 0;
    if (words.size() != 3 || !readNumber(words[1].text, 2, &number))
      return fail(lineNo, "TRACK takes a number and a type: TRACK 01 AUDIO", err);
    return rules_.track(number, sameWord(words[2].text, "AUDIO"), words[2].text, lineNo,
                        &sheet_->files.back().tracks, err);
  }

  bool takeIndex(const std::vector<Word>& words, unsigned lineNo, std::string* err) {
    unsigned number = 0;
    if (words.size() != 3 || !readNumber(words[1].text, 2, &number))
      return fail(lineNo, "INDEX takes a number and a time: INDEX 01 00:00:00", err);
    std::uint32_t frames = 0;
    std::string why;
    if (!readTime(words[2].text, &frames, &why)) return fail(lineNo, why, err);
    return rules_.index(number, frames, lineNo, err);
  }

  // The last FILE's open track closed under it, and the FILE holding one.
  bool closeFile(std::string* err) {
    CueFile& file = sheet_->files.back();
    return rules_.closeTrack(&file.tracks, err) && CueRules::closeFile(file.tracks, file.line, err);
  }

  CueSheet* sheet_;
  CueRules rules_;
};

}  // namespace

std::string trackText(unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "track %02u", number);
  return text;
}

bool parseCueSheet(std::string_view text, CueSheet* sheet, std::string* err) {
  *sheet = CueSheet{};
  std::size_t pos = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  Reader reader(sheet);
  unsigned lineNo = 0;
  bool ok = true;
  while (ok && pos < text.size()) {
    ++lineNo;
    const std::size_t newline = text.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kMaxCueLineBytes) {
      *err = atLine(lineNo, "longer than " + std::to_string(kMaxCueLineBytes) + " bytes");
      ok = false;
    } else if (const std::string why = notText(line); !why.empty()) {
      *err = atLine(lineNo, why);
      ok = false;
    } else {
      ok = reader.take(line, pos, lineNo, err);
    }
    pos = end + 1;
  }
  if (ok) ok = reader.finish(std::max(lineNo, 1u), err);
  if (!ok) *sheet = CueSheet{};
  return ok;
}

bool layOutCueTracks(const CueFile& file, std::uint64_t audioSamples, CueLayout* layout,
                     std::string* err) {
  *layout = CueLayout{};
  const std::uint64_t audioFrames = audioSamples / kSamplesPerCueFrame;
  for (std::size_t i = 0; i < file.tracks.size(); ++i) {
    const CueTrack& track = file.tracks[i];
    const std::uint64_t first = std::uint64_t{track.index01} * kSamplesPerCueFrame;
    if (first >= audioSamples) {
      *err = atLine(track.index01Line,
                    "INDEX 01 of " + trackText(track.number) + " at " + timeText(track.index01) +
                        " is not before the end of the audio, " + timeText(audioFrames));
      *layout = CueLayout{};
      return false;
    }
    if (i == 0) layout->hidden = first;
    if (!layout->tracks.empty()) layout->tracks.back().end = first;
    layout->tracks.push_back({track.number, first, audioSamples});
  }
  return true;
}

bool rewriteCueFileNames(std::string_view text, const CueSheet& sheet,
                         const std::vector<std::string>& names, std::string* out,
                         std::string* err) {
  if (names.size() != sheet.files.size()) {
    *err = std::to_string(names.size()) + " names for " + std::to_string(sheet.files.size()) +
           " FILE lines";
    return false;
  }
  std::string result;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const CueFile& file = sheet.files[i];
    if (names[i].find_first_of("\"\r\n") != std::string::npos) {
      *err = "the name " + names[i] + " cannot stand in quotes on a FILE line";
      return false;
    }
    if (file.pathAt < copied || file.pathAt + file.pathLength > text.size()) {
      *err = atLine(file.line, "the FILE line is not where the sheet says");
      return false;
    }
    // The sheet must read again: the line with its new name stays within
    // the longest line the reader takes.
    const std::size_t lineStart = text.rfind('\n', file.pathAt);
    const std::size_t lineEnd = text.find_first_of("\r\n", file.pathAt);
    const std::size_t lineLength = (lineEnd == std::string_view::npos ? text.size() : lineEnd) -
                                   (lineStart != std::string_view::npos ? lineStart + 1
                                    : text.starts_with(kByteOrderMark)  ? kByteOrderMark.size()
                                                                        : 0);
    if (lineLength - file.pathLength + names[i].size() + 2 > kMaxCueLineBytes) {
      *err = atLine(file.line, "the FILE line naming " + names[i] + " would be longer than " +
                                   std::to_string(kMaxCueLineBytes) + " bytes");
      return false;
    }
    result.append(text.substr(copied, file.pathAt - copied));
    result += '"';
    result += names[i];
    result += '"';
    copied = file.pathAt + file.pathLength;
  }
  result.append(text.substr(copied));
  *out = std::move(result);
  return true;
}
