// Names between UTF-16 and the 8-bit form the programs hold them in: every
// sequence of 16-bit units, an unpaired surrogate included, must come back
// as the same units, and 8-bit text that is no such form must be refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wide_text.h"

namespace {

std::string utf8_of(const std::u16string& units) {
    std::string out;
    wide_text::append_utf8(units.data(), units.size(), out);
    return out;
}

TEST(WideText, UnitsAndTheirEightBitForm) {
    struct Case {
        const char* label;
        std::u16string units;
        std::string eight_bit;
    };
    const std::vector<Case> cases = {
        {"ASCII", u"b.csv", "b.csv"},
        {"two bytes (e acute)", u"r\u00E9sum\u00E9.bmp", "r\xC3\xA9sum\xC3\xA9.bmp"},
        {"yen sign, not a separator", u"out\u00A5x.bmp", "out\xC2\xA5x.bmp"},
        {"three bytes (hangul, kanji)", u"\uD55C\u9752", "\xED\x95\x9C\xE9\x9D\x92"},
        {"a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"last of the two-byte forms", u"\u07FF", "\xDF\xBF"},
        {"an unpaired high surrogate", std::u16string(1, char16_t{0xD83D}) + u"x", "\xED\xA0\xBDx"},
        {"an unpaired low surrogate", u"x" + std::u16string(1, char16_t{0xDE00}), "x\xED\xB8\x80"},
        {"low then high: two unpaired", std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}, "\xED\xB8\x80\xED\xA0\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(utf8_of(c.units), c.eight_bit);
        std::u16string back;
        ASSERT_TRUE(wide_text::utf16_of_utf8(c.eight_bit, back));
        EXPECT_EQ(back, c.units);
    }
}

TEST(WideText, TextNotInTheEightBitFormIsRefused) {
    const std::vector<std::string> refused = {
        "\x82\xA0",             // Shift_JIS bytes
        "a\xC3",                // ends inside a character
        "\xC0\xAF",             // an overlong '/'
        "\xE0\x80\xAF",         // an overlong '/' in three bytes
        "\xF4\x90\x80\x80",     // past U+10FFFF
        "\xED\xA0\xBD\xED\xB8\x80",  // a pair written as two surrogates
        "\xFF",
    };
    for (const std::string& text : refused) {
        std::u16string units;
        EXPECT_FALSE(wide_text::utf16_of_utf8(text, units)) << testing::PrintToString(text);
    }
}

TEST(WideText, DecodingMovesOnOverBrokenBytesAndStopsInsideACharacter) {
    struct Case {
        std::string text;
        char32_t code_point;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"A", U'A', 1},
        {"\xE6\x96\x87", U'\u6587', 3},
        {"\xE6\x96", 0, 0},          // the rest has not arrived
        {"\xE6\x41", 0xFFFD, 1},     // broken off by 'A'
        {"\x80", 0xFFFD, 1},         // a continuation byte alone
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
    };
    for (const Case& c : cases) {
        const wide_text::Decoded decoded = wide_text::decode_one(c.text);
        EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.text);
        if (c.length != 0) {
            EXPECT_EQ(decoded.code_point, c.code_point) << testing::PrintToString(c.text);
        }
    }
}

}  // namespace
