/*
 * Converts between UTF-8 and Windows-1252, with a code point as the step between them. All
 * decoding goes through readUtf8, which checks one character and advances the caller's offset, so
 * the validity test and the conversion to Windows-1252 agree on what is well-formed. The other
 * direction maps each byte through the table and encodes it with appendUtf8. No state is kept
 * between calls, and a failed decode leaves the caller's outputs as they were.
 */
#include "image/text_encoding.h"

#include <array>
#include <utility>

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; from 0xA0 on the
// code page is Latin-1, whose bytes are their own code points.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::uint32_t windows1252Character(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

}  // namespace

bool readUtf8(std::string_view text, std::size_t* at, std::uint32_t* codePoint) {
  const std::size_t i = *at;
  if (i >= text.size()) return false;
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    *codePoint = c;
    *at = i + 1;
    return true;
  }
  // The lead byte gives the length and the smallest value that length may
  // carry, so that overlong forms, surrogates and values past U+10FFFF are
  // refused as UTF-8 refuses them.
  std::size_t length = 0;
  std::uint32_t value = 0, least = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of values below 0x80.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, value = c & 0x1F, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, value = c & 0x0F, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, value = c & 0x07, least = 0x10000;
  } else {
    return false;
  }
  // Subtracting cannot wrap, since i is below the size here, and it keeps the loop inside the
  // text.
  if (text.size() - i < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = value << 6 | (next & 0x3F);
  }
  // E0 9F BF decodes to 0x7FF, below the least 0x800, and is refused.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *codePoint = value;
  *at = i + length;
  return true;
}

bool isUtf8(std::string_view bytes) {
  std::size_t at = 0;
  std::uint32_t ignored = 0;
  while (at < bytes.size()) {
    if (!readUtf8(bytes, &at, &ignored)) return false;
  }
  return true;
}

void appendUtf8(std::uint32_t codePoint, std::string* out) {
  const auto put = [out](std::uint32_t byte) { *out += static_cast<char>(byte); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | codePoint >> 6);
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    put(0xE0 | codePoint >> 12);
    put(0x80 | (codePoint >> 6 & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | codePoint >> 18);
    put(0x80 | (codePoint >> 12 & 0x3F));
    put(0x80 | (codePoint >> 6 & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

std::string utf8FromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendUtf8(windows1252Character(static_cast<unsigned char>(c)), &out);
  return out;
}

bool windows1252FromUtf8(std::string_view text, std::string* out) {
  std::string result;
  std::size_t at = 0;
  while (at < text.size()) {
    std::uint32_t codePoint = 0;
    if (!readUtf8(text, &at, &codePoint)) return false;
    unsigned byte = 0;
    // Searches the decoding table backwards, so both directions share one mapping. The counter is
    // wider than a byte so that it can reach 0x100, which means no match: U+20AC stops at 0x80,
    // while U+0080 runs to the end.
    while (byte < 0x100 && windows1252Character(static_cast<unsigned char>(byte)) != codePoint)
      ++byte;
    if (byte == 0x100) return false;
    result += static_cast<char>(byte);
  }
  *out = std::move(result);
  return true;
}
