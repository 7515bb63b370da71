// Telling UTF-8 from other bytes, and Windows-1252 to and from UTF-8.
#include "image/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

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
