// Telling UTF-8 from other bytes, and Windows-1252 to and from UTF-8.
#include "image/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

// The first and last byte sequence of each length, either side of the
// surrogates, and the characters next to the bounds.
TEST(TextEncoding, TellsUtf8FromOtherBytes) {
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"ASCII", "~\t\x7F", true},
      {"U+0080", "\xC2\x80", true},
      {"overlong U+007F", "\xC1\xBF", false},
      {"U+07FF", "\xDF\xBF", true},
      {"U+0800", "\xE0\xA0\x80", true},
      {"overlong U+07FF", "\xE0\x9F\xBF", false},
      {"U+D7FF", "\xED\x9F\xBF", true},
      {"U+D800", "\xED\xA0\x80", false},
      {"U+DFFF", "\xED\xBF\xBF", false},
      {"U+E000", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+10000", "\xF0\x90\x80\x80", true},
      {"U+40000", "\xF1\x80\x80\x80", true},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", false},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"lead byte 0xF5", "\xF5\x80\x80\x80", false},
      {"a continuation byte alone", "\x80", false},
      {"a lead byte before ASCII",
       "\xC3"
       "A",
       false},
      {"cut short", "a\xE2\x82", false},
      {"Windows-1252 en dash", "a \x96 b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isUtf8(c.bytes), c.utf8);
  }
}

// Every byte has one character, the five the code page leaves undefined
// their C1 control, and each goes back to its byte.
TEST(TextEncoding, Windows1252GoesToUtf8AndBack) {
  EXPECT_EQ(utf8FromWindows1252("Caf\xE9 \x96 \x80\x9F\x81\x8D\x8F\x90\x9D\xFF"),
            "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC\xC5\xB8\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"
            "\xC3\xBF");
  for (int byte = 0; byte < 0x100; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = utf8FromWindows1252(one);
    EXPECT_TRUE(isUtf8(utf8)) << byte;
    std::string back;
    ASSERT_TRUE(windows1252FromUtf8(utf8, &back)) << byte;
    EXPECT_EQ(back, one);
  }
  std::string out = "kept";
  // U+0080 is no character of the code page (its byte 0x80 is the euro
  // sign), nor is an arrow; bytes that are no UTF-8 have no characters.
  for (const std::string text : {"\xC2\x80", "a\xE2\x86\x92", "\xE9"}) {
    EXPECT_FALSE(windows1252FromUtf8(text, &out)) << text;
    EXPECT_EQ(out, "kept");
  }
}

// Each byte of the code page's block that differs from Latin-1 has its own
// character, and the bytes either side of that block are Latin-1's.
TEST(TextEncoding, Windows1252MapsEachByteOfItsOwnBlock) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x7F, "\x7F"},          // U+007F
      {0x80, "\xE2\x82\xAC"},  // U+20AC
      {0x81, "\xC2\x81"},      // U+0081
      {0x82, "\xE2\x80\x9A"},  // U+201A
      {0x83, "\xC6\x92"},      // U+0192
      {0x84, "\xE2\x80\x9E"},  // U+201E
      {0x85, "\xE2\x80\xA6"},  // U+2026
      {0x86, "\xE2\x80\xA0"},  // U+2020
      {0x87, "\xE2\x80\xA1"},  // U+2021
      {0x88, "\xCB\x86"},      // U+02C6
      {0x89, "\xE2\x80\xB0"},  // U+2030
      {0x8A, "\xC5\xA0"},      // U+0160
      {0x8B, "\xE2\x80\xB9"},  // U+2039
      {0x8C, "\xC5\x92"},      // U+0152
      {0x8D, "\xC2\x8D"},      // U+008D
      {0x8E, "\xC5\xBD"},      // U+017D
      {0x8F, "\xC2\x8F"},      // U+008F
      {0x90, "\xC2\x90"},      // U+0090
      {0x91, "\xE2\x80\x98"},  // U+2018
      {0x92, "\xE2\x80\x99"},  // U+2019
      {0x93, "\xE2\x80\x9C"},  // U+201C
      {0x94, "\xE2\x80\x9D"},  // U+201D
      {0x95, "\xE2\x80\xA2"},  // U+2022
      {0x96, "\xE2\x80\x93"},  // U+2013
      {0x97, "\xE2\x80\x94"},  // U+2014
      {0x98, "\xCB\x9C"},      // U+02DC
      {0x99, "\xE2\x84\xA2"},  // U+2122
      {0x9A, "\xC5\xA1"},      // U+0161
      {0x9B, "\xE2\x80\xBA"},  // U+203A
      {0x9C, "\xC5\x93"},      // U+0153
      {0x9D, "\xC2\x9D"},      // U+009D
      {0x9E, "\xC5\xBE"},      // U+017E
      {0x9F, "\xC5\xB8"},      // U+0178
      {0xA0, "\xC2\xA0"},      // U+00A0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    const std::string one(1, static_cast<char>(c.byte));
    EXPECT_EQ(utf8FromWindows1252(one), c.utf8);
    std::string back;
    ASSERT_TRUE(windows1252FromUtf8(c.utf8, &back));
    EXPECT_EQ(back, one);
  }
}

// The first and last code point of each length, and one whose bits differ
// in every byte, written and read back.
TEST(TextEncoding, WritesEachLengthOfUtf8AndReadsItBack) {
  const struct {
    std::uint32_t codePoint;
    const char* utf8;
  } cases[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F3B5, "\xF0\x9F\x8E\xB5"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePoint);
    std::string out = "a";
    appendUtf8(c.codePoint, &out);
    EXPECT_EQ(out, std::string("a") + c.utf8);
    std::size_t at = 1;
    std::uint32_t read = 0;
    ASSERT_TRUE(readUtf8(out, &at, &read));
    EXPECT_EQ(read, c.codePoint);
    EXPECT_EQ(at, out.size());
  }
}

// The end of the text starts no character, whatever byte lies past it.
TEST(TextEncoding, ReadsNothingAtTheEndOfTheText) {
  const std::string bytes = "ab";
  const std::string_view text = std::string_view(bytes).substr(0, 1);
  std::size_t at = 1;
  std::uint32_t codePoint = 7;
  EXPECT_FALSE(readUtf8(text, &at, &codePoint));
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(codePoint, 7u);
}
