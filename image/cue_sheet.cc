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
#include "image/text_encoding.h"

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
// a tab (a NUL byte, a lone carriage return). Bytes of 0x80 and above are
// text in whatever code page the ripper wrote, and are kept as they stand.
std::string notText(std::string_view line) {
  for (char byte : line) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return "control character " + hexByte(c);
  }
  return {};
}

// How a sheet's bytes hold its text: as they stand (UTF-8, or a code page
// whose keywords are ASCII all the same), or as UTF-16 behind its byte
// order mark.
enum class SheetForm { Bytes, Utf16Le, Utf16Be };

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::uint16_t kCtrlZ = 0x1A;

// One line of a sheet as the reader takes it, without its line end: the
// sheet's own bytes, or for UTF-16 its UTF-8, with where each of its bytes
// came from in the sheet.
class SheetLine {
 public:
  std::string_view text() const { return decoded_ ? std::string_view(utf8_) : own_; }
  // Where the reader's byte `i` (up to the line's length) is in the sheet.
  std::size_t sheetOffset(std::size_t i) const { return decoded_ ? offsets_[i] : at_ + i; }
  // The reader's byte at the sheet's `offset`, which is where one starts.
  std::size_t indexOf(std::size_t offset) const {
    if (!decoded_) return offset - at_;
    return static_cast<std::size_t>(std::lower_bound(offsets_.begin(), offsets_.end(), offset) -
                                    offsets_.begin());
  }

 private:
  friend class SheetText;
  bool decoded_ = false;
  std::string_view own_;
  std::size_t at_ = 0;
  std::string utf8_;
  // One for each byte of utf8_, then the line's end.
  std::vector<std::size_t> offsets_;
};

// The sheet's text between its byte order mark and its end: the last byte,
// or a Ctrl-Z that has nothing after it but more of them and line ends (as
// DOS editors end a file), cut into lines at LF, a CR before it dropped.
class SheetText {
 public:
  explicit SheetText(std::string_view bytes) : bytes_(bytes) {
    if (bytes.starts_with(kUtf16LeMark)) {
      form_ = SheetForm::Utf16Le;
    } else if (bytes.starts_with(kUtf16BeMark)) {
      form_ = SheetForm::Utf16Be;
    }
    unit_ = form_ == SheetForm::Bytes ? 1 : 2;
    begin_ = form_ != SheetForm::Bytes           ? 2
             : bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size()
                                                 : 0;
    end_ = begin_ + (bytes.size() - begin_) / unit_ * unit_;
    halfUnit_ = end_ != bytes.size();
    std::size_t last = end_;
    while (last > begin_ && isEnding(unitAt(last - unit_))) last -= unit_;
    for (std::size_t at = last; at < end_; at += unit_) {
      if (unitAt(at) != kCtrlZ) continue;
      end_ = at;
      break;
    }
  }

  SheetForm form() const { return form_; }
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }
  // A UTF-16 sheet of an odd number of bytes.
  bool halfUnit() const { return halfUnit_; }

  // The line that starts at `at` into `line`; returns where the next starts.
  std::size_t readLine(std::size_t at, SheetLine* line) const {
    std::size_t stop = at;
    while (stop < end_ && unitAt(stop) != '\n') stop += unit_;
    const std::size_t next = stop + unit_;
    if (stop > at && unitAt(stop - unit_) == '\r') stop -= unit_;
    line->decoded_ = form_ != SheetForm::Bytes;
    line->at_ = at;
    line->own_ = bytes_.substr(at, stop - at);
    if (line->decoded_) decode(at, stop, line);
    return next;
  }

  // Where the line holding the sheet's byte `at` starts.
  std::size_t lineStartOf(std::size_t at) const {
    while (at > begin_ && unitAt(at - unit_) != '\n') at -= unit_;
    return at;
  }

  // `utf8` as this sheet writes it: its own bytes, or UTF-16 in the
  // sheet's byte order.
  std::string encode(std::string_view utf8) const {
    if (form_ == SheetForm::Bytes) return std::string(utf8);
    std::string out;
    const auto put = [&](std::uint32_t unit) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      out += form_ == SheetForm::Utf16Le ? low : high;
      out += form_ == SheetForm::Utf16Le ? high : low;
    };
    std::size_t at = 0;
    std::uint32_t codePoint = 0;
    while (readUtf8(utf8, &at, &codePoint)) {
      if (codePoint < 0x10000) {
        put(codePoint);
      } else {
        put(0xD800 + ((codePoint - 0x10000) >> 10));
        put(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
      }
    }
    return out;
  }

 private:
  static bool isEnding(std::uint16_t unit) {
    return unit == kCtrlZ || unit == '\r' || unit == '\n';
  }

  std::uint16_t unitAt(std::size_t at) const {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes_[i]); };
    switch (form_) {
      case SheetForm::Bytes:
        return byte(at);
      case SheetForm::Utf16Le:
        return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
      case SheetForm::Utf16Be:
        break;
    }
    return static_cast<std::uint16_t>(byte(at) << 8 | byte(at + 1));
  }

  // The units in [at, stop) as UTF-8. A surrogate without its other half
  // is no character; it reads as U+FFFD, which only a FILE name could
  // notice, by naming no file.
  void decode(std::size_t at, std::size_t stop, SheetLine* line) const {
    line->utf8_.clear();
    line->offsets_.clear();
    while (at < stop) {
      const std::uint16_t unit = unitAt(at);
      std::uint32_t codePoint = unit;
      std::size_t units = 1;
      if (isHighSurrogate(unit) && at + 2 < stop && isLowSurrogate(unitAt(at + 2))) {
        codePoint = codePointOfSurrogates(unit, unitAt(at + 2));
        units = 2;
      } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
        codePoint = 0xFFFD;
      }
      const std::size_t before = line->utf8_.size();
      appendUtf8(codePoint, &line->utf8_);
      line->offsets_.insert(line->offsets_.end(), line->utf8_.size() - before, at);
      at += 2 * units;
    }
    line->offsets_.push_back(stop);
  }

  std::string_view bytes_;
  SheetForm form_ = SheetForm::Bytes;
  std::size_t unit_ = 1;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool halfUnit_ = false;
};

struct Word {
  std::string_view text;  // without quotes
  std::size_t at = 0;     // offset in the line, of the opening quote where quoted
  std::size_t length = 0;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Cuts `line` into words; false with the reason where a quote is not closed
// or a closing quote runs into the next word. A quoted word ends at the last
// quote of the line: rippers write a title's own quotes as they stand
// (TITLE "Keep "Watch" Of Mirrors"), and no line they write has a second
// quoted word after the first.
bool splitWords(std::string_view line, std::vector<Word>* words, std::string* why) {
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return true;
    const std::size_t start = i;
    if (line[i] == '"') {
      const std::size_t close = line.rfind('"');
      if (close == start) {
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

  // Takes one line (without its line end).
  bool take(const SheetLine& sheetLine, unsigned lineNo, std::string* err) {
    const std::string_view line = sheetLine.text();
    std::vector<Word> words;
    std::string why;
    if (!splitWords(line, &words, &why)) return fail(lineNo, why, err);
    if (words.empty()) return true;
    const std::string_view keyword = words[0].text;
    if (line[words[0].at] == '"') return fail(lineNo, "a line cannot start with a quote", err);
    for (std::string_view ignored : kIgnoredKeywords) {
      if (sameWord(keyword, ignored)) return true;
    }
    if (sameWord(keyword, "FILE")) return takeFile(words, sheetLine, lineNo, err);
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

  bool takeFile(const std::vector<Word>& words, const SheetLine& line, unsigned lineNo,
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
    file.pathAt = line.sheetOffset(words[1].at);
    file.pathLength = line.sheetOffset(words[1].at + words[1].length) - file.pathAt;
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

bool parseCueSheet(std::string_view bytes, CueSheet* sheet, std::string* err) {
  *sheet = CueSheet{};
  const SheetText text(bytes);
  Reader reader(sheet);
  SheetLine line;
  unsigned lineNo = 0;
  bool ok = true;
  for (std::size_t pos = text.begin(); ok && pos < text.end();) {
    ++lineNo;
    pos = text.readLine(pos, &line);
    if (line.text().size() > kMaxCueLineBytes) {
      *err = atLine(lineNo, "longer than " + std::to_string(kMaxCueLineBytes) + " bytes");
      ok = false;
    } else if (const std::string why = notText(line.text()); !why.empty()) {
      *err = atLine(lineNo, why);
      ok = false;
    } else {
      ok = reader.take(line, lineNo, err);
    }
  }
  if (ok && text.halfUnit()) {
    *err = atLine(std::max(lineNo, 1u), "the UTF-16 text ends in half a character");
    ok = false;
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

namespace {

// `name` as the reader would take it back from `file`'s line: the name
// itself, but in the code page the sheet named the file in when that name
// was not UTF-8 (a sheet from Windows names files in its code page, and the
// copy's sheet is read the same way), and as UTF-8 for a UTF-16 sheet,
// bytes that are not UTF-8 taken as Windows-1252.
std::string nameAsRead(const SheetText& text, const CueFile& file, const std::string& name) {
  const bool utf8 = isUtf8(name);
  std::string codePage;
  if (text.form() == SheetForm::Bytes)
    return utf8 && !isUtf8(file.path) && windows1252FromUtf8(name, &codePage) ? codePage : name;
  return utf8 ? name : utf8FromWindows1252(name);
}

// Why `name` cannot stand on `file`'s line in place of its path, or empty:
// the reader would not take it back as it is written, or the line would
// grow past the longest the reader takes.
std::string whyNotOnLine(const SheetText& text, const CueFile& file, const std::string& read) {
  if (!notText(read).empty()) return "the name " + read + " cannot stand in quotes on a FILE line";
  SheetLine line;
  text.readLine(text.lineStartOf(file.pathAt), &line);
  const std::size_t first = line.indexOf(file.pathAt);
  const std::size_t last = line.indexOf(file.pathAt + file.pathLength);
  // The name is quoted, and a quote after it would close it.
  if (line.text().find('"', last) != std::string_view::npos)
    return atLine(file.line,
                  "the FILE line has a quote after its path, which a quoted name "
                  "would run into");
  if (line.text().size() - (last - first) + read.size() + 2 > kMaxCueLineBytes)
    return atLine(file.line, "the FILE line naming " + read + " would be longer than " +
                                 std::to_string(kMaxCueLineBytes) + " bytes");
  return {};
}

}  // namespace

bool rewriteCueFileNames(std::string_view bytes, const CueSheet& sheet,
                         const std::vector<std::string>& names, std::string* out,
                         std::string* err) {
  if (names.size() != sheet.files.size()) {
    *err = std::to_string(names.size()) + " names for " + std::to_string(sheet.files.size()) +
           " FILE lines";
    return false;
  }
  const SheetText text(bytes);
  std::string result;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const CueFile& file = sheet.files[i];
    if (file.pathAt < std::max(copied, text.begin()) ||
        file.pathAt + file.pathLength > text.end()) {
      *err = atLine(file.line, "the FILE line is not where the sheet says");
      return false;
    }
    const std::string read = nameAsRead(text, file, names[i]);
    if (std::string why = whyNotOnLine(text, file, read); !why.empty()) {
      *err = std::move(why);
      return false;
    }
    result.append(bytes.substr(copied, file.pathAt - copied));
    result += text.encode("\"" + read + "\"");
    copied = file.pathAt + file.pathLength;
  }
  result.append(bytes.substr(copied));
  *out = std::move(result);
  return true;
}
