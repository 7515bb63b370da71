// The text encodings a cue sheet may come in, as far as the program needs
// them: telling UTF-8 from other bytes, Windows-1252 (the code page older
// rippers write on a Western Windows) to and from UTF-8, and UTF-16 code
// units to and from code points. Linux names are bytes and almost always
// UTF-8; these let a name written in another encoding be found and written
// back in that encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether `bytes` is well-formed UTF-8: no overlong form, no surrogate, no
// value past U+10FFFF, no sequence cut short.
bool isUtf8(std::string_view bytes);

// Each byte of `bytes` as the Windows-1252 character it stands for, in
// UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the C1 control of the same value, as browsers read
// them, so every byte has one character and the decoding goes back.
std::string utf8FromWindows1252(std::string_view bytes);

// The UTF-8 `text` in Windows-1252, or false when it is no UTF-8 or holds
// a character the code page lacks.
bool windows1252FromUtf8(std::string_view text, std::string* out);

// Appends `codePoint` (at most U+10FFFF, no surrogate) to `out` as UTF-8.
void appendUtf8(std::uint32_t codePoint, std::string* out);

// Reads the UTF-8 character at `text[*at]`, moving `*at` past it; false,
// with `*at` unmoved, where no well-formed character starts there.
bool readUtf8(std::string_view text, std::size_t* at, std::uint32_t* codePoint);

// The code point of a UTF-16 surrogate pair.
inline std::uint32_t codePointOfSurrogates(std::uint16_t high, std::uint16_t low) {
  return 0x10000 + ((std::uint32_t{high} - 0xD800) << 10) + (std::uint32_t{low} - 0xDC00);
}
inline bool isHighSurrogate(std::uint16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(std::uint16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
