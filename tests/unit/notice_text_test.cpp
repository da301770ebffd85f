// How a notice shows a file's bytes and a cell's place.
#include <gtest/gtest.h>

#include <string>

#include "notice_text.h"

namespace {

std::string quoted(const std::string& text) {
    char out[96];
    return std::string(out, quote_for_notice(text, out, sizeof out));
}

TEST(QuoteForNotice, ShowsTheBytesReadablyAndCutsOnACharacter) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"9.1e+01", "9.1e+01"},
        {"\"91\"", "\"91\""},
        {"12345678901234567890", "12345678901234567890"},  // 20 bytes: whole
        {"123456789012345678901", "12345678901234567890..."},
        {"640\t480", "640\\x09480"},
        {"640,480\r", "640,480\\x0D"},
        {std::string("6\0" "4\0", 4), "6\\x004\\x00"},            // UTF-16
        {"\xFF\xFE" "6", "\\xFF\\xFE6"},                            // no UTF-8
        {"\xEF\xBB\xBF" "640", "\\xEF\\xBB\\xBF640"},              // a mark, which shows nothing
        {"\x82\x55\x82\x53", "\\x82U\\x82S"},                      // Shift_JIS
        {"\x1B[31m", "\\x1B[31m"},                                 // a terminal's escape
        {"\xC2\x9B" "1", "\\xC2\\x9B1"},                           // a C1 control
        {"640、480", "640、480"},
        // 18 bytes, then a character of 3: cut before it, not inside it.
        {"123456789012345678、", "123456789012345678..."},
        {"←横幅と縦幅←横幅と縦幅", "←横幅と縦幅..."},  // 18 bytes, and the next would pass 20
        {"\xE3\x80", "\\xE3\\x80"},                                 // a character cut short
    };
    for (const Case& c : cases) EXPECT_EQ(quoted(c.text), c.shown) << c.text;
    // Twenty bytes that each take four to show still fit the room.
    EXPECT_EQ(quoted(std::string(40, '\x01')).size(), 20u * 4 + 3);
}

TEST(SpreadsheetColumn, Names) {
    struct Case {
        std::uint32_t cell;
        const char* name;
    };
    const Case cases[] = {{1, "A"},      {26, "Z"},     {27, "AA"},     {52, "AZ"},      {53, "BA"},
                          {256, "IV"},   {257, "IW"},   {483, "RO"},    {702, "ZZ"},     {703, "AAA"},
                          {1024, "AMJ"}, {16384, "XFD"}, {16385, "XFE"}, {4294967295u, "MWLQKWU"}};
    for (const Case& c : cases) EXPECT_STREQ(spreadsheet_column(c.cell).text, c.name) << c.cell;
}

TEST(CellOf, TheCellUpToItsComma) {
    EXPECT_EQ(cell_of("1,22,,x y", 1), "1");
    EXPECT_EQ(cell_of("1,22,,x y", 2), "22");
    EXPECT_EQ(cell_of("1,22,,x y", 3), "");
    EXPECT_EQ(cell_of("1,22,,x y", 4), "x y");
    EXPECT_EQ(cell_of("1,22,,x y", 5), "");
    EXPECT_EQ(line_start("640,480\r\n1,2"), "640,480");
    EXPECT_EQ(line_start("640 480\n"), "640 480");
}

// Full-width digits, which an input method left in full-width mode types:
// as UTF-8, or as a CP932 file's bytes show in a quote.
TEST(HoldsFullWidthDigits, InEitherForm) {
    EXPECT_TRUE(holds_full_width_digits("２００"));
    EXPECT_TRUE(holds_full_width_digits("1９"));
    EXPECT_TRUE(holds_full_width_digits(quoted("\x82\x4F")));  // ０ in CP932
    EXPECT_TRUE(holds_full_width_digits(quoted("\x82\x58")));  // ９
    EXPECT_FALSE(holds_full_width_digits(quoted("\x82\x60")));  // Ａ
    EXPECT_FALSE(holds_full_width_digits("Ａ，．"));
    EXPECT_FALSE(holds_full_width_digits("NA"));
    EXPECT_FALSE(holds_full_width_digits(""));
}

}  // namespace
