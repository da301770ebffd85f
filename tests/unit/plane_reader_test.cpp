// Reading plane files: tokens, the size token and the cells of a row token.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "byte_files.h"
#include "os.h"
#include "plane_reader.h"
#include "test_plane_files.h"

namespace {

// Every token of the file, in order. Once the end is reported the buffer
// must be left exactly as it was, and the end must be reported again.
std::vector<std::string> tokens_of(const std::string& bytes) {
    PlaneFile file(bytes);
    std::vector<std::string> tokens;
    std::string token = "untouched";
    while (read_plane_token(file.reader, token)) tokens.push_back(token);
    const std::string after_end = tokens.empty() ? "untouched" : tokens.back();
    EXPECT_EQ(token, after_end) << "the end of the file changed the buffer";
    EXPECT_FALSE(read_plane_token(file.reader, token)) << "the end of the file is reported once only";
    EXPECT_EQ(token, after_end);
    return tokens;
}

// Shows control bytes and long tokens readably in failure messages.
std::string shown(const std::vector<std::string>& tokens) {
    std::string text;
    for (const std::string& token : tokens) {
        text += "[";
        if (token.size() > 40) {
            text += token.substr(0, 20) + "...(" + std::to_string(token.size()) + " bytes)";
        } else {
            for (const char byte : token) {
                const auto value = static_cast<unsigned char>(byte);
                if (value < 0x20 || value >= 0x7F) {
                    static const char kHex[] = "0123456789ABCDEF";
                    text += "\\x";
                    text += kHex[value >> 4];
                    text += kHex[value & 15];
                } else {
                    text += byte;
                }
            }
        }
        text += "]";
    }
    return text;
}

const std::string kBom = "\xEF\xBB\xBF";

struct TokenCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> tokens;
};

TEST(ReadPlaneToken, Tokens) {
    const TokenCase cases[] = {
        {"empty file", "", {}},
        {"separators only", " \t\r\n\v\f \r\n", {}},
        {"CR LF lines", "2,2\r\n0,10\r\n255,1\r\n", {"2,2", "0,10", "255,1"}},
        {"LF lines, no final line end", "2,2\n0,10\n255,1", {"2,2", "0,10", "255,1"}},
        {"blank lines and trailing blanks", "\r\n2,2  \r\n\r\n\n 0,10\t\r\n\r\n", {"2,2", "0,10"}},
        {"every separator splits", "a b\tc\nd\ve\ff\rg", {"a", "b", "c", "d", "e", "f", "g"}},
        {"a blank after a comma splits the line", "1, 2,3\r\n", {"1,", "2,3"}},
        {"other control and high bytes are token bytes", "1\x1F" "2\xA0" "3\x85" "4\x82\xA0", {"1\x1F" "2\xA0" "3\x85" "4\x82\xA0"}},
        {"a byte-order mark at the start is skipped", kBom + "2,2\r\n1\r\n", {"2,2", "1"}},
        {"a byte-order mark right before a separator", kBom + "\r\n2,2", {"2,2"}},
        {"a byte-order mark alone is an empty file", kBom, {}},
        {"only the first mark is skipped", kBom + kBom + "5", {kBom + "5"}},
        {"a mark after a blank is token bytes", " " + kBom + "5", {kBom + "5"}},
        {"a mark later in the file is token bytes", "1\r\n" + kBom + "2", {"1", kBom + "2"}},
        {"half a mark is token bytes", "\xEF\xBB" "2,2", {"\xEF\xBB" "2,2"}},
        {"0x1A ends the text inside a token", "1,2\x1A" "3,4\r\n5", {"1,2"}},
        {"0x1A ends the text after a line end", "1\r\n\x1A\r\n2\r\n", {"1"}},
        {"0x1A at the start", "\x1A" "1,2", {}},
        {"0x1A right after the mark", kBom + "\x1A" "1,2", {}},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(shown(tokens_of(c.bytes)), shown(c.tokens)) << c.what;
    }
}

// Plane files are read in 256 KiB blocks: tokens, separators and line ends
// that straddle a block boundary must read as if there were none.
TEST(ReadPlaneToken, AcrossBlockBoundaries) {
    ASSERT_EQ(kFileBlockSize, 256u * 1024u) << "the cases below are placed around this boundary";
    const std::size_t boundary = kFileBlockSize;
    for (std::size_t before = 0; before <= 6; ++before) {
        // "first", blanks up to `before` bytes ahead of the boundary, then a
        // token and a CR LF that cross it.
        std::string bytes = "first";
        bytes += std::string(boundary - before - bytes.size(), ' ');
        bytes += "12,34\r\n56";
        EXPECT_EQ(shown(tokens_of(bytes)), shown({"first", "12,34", "56"})) << before << " bytes before the boundary";
    }
    // Separators that fill the first block exactly, then a token.
    EXPECT_EQ(shown(tokens_of(std::string(boundary, '\n') + "7")), shown({"7"}));
    // A token that ends exactly at the boundary, a separator right after it.
    EXPECT_EQ(shown(tokens_of(std::string(boundary, '8') + " 9")),
              shown({std::string(boundary, '8'), "9"}));
    // A token that spans three blocks.
    std::string long_token;
    while (long_token.size() < 2 * boundary + 1000) long_token += "255,";
    long_token += "1";
    EXPECT_EQ(shown(tokens_of("3,1\r\n" + long_token + "\r\nnext\r\n")), shown({"3,1", long_token, "next"}));
    // 0x1A found in a later block still ends the text there.
    EXPECT_EQ(shown(tokens_of("a" + std::string(boundary + 10, ' ') + "b\x1A" "c d")), shown({"a", "b"}));
    // ...and one in the first block ends it although more blocks follow.
    EXPECT_EQ(shown(tokens_of("a\x1A" + std::string(boundary * 2, 'b'))), shown({"a"}));
    // A byte-order mark is skipped in a file larger than one block.
    EXPECT_EQ(shown(tokens_of(kBom + "x" + std::string(boundary, ' ') + "y")), shown({"x", "y"}));
}

TEST(ReadPlaneToken, TokensLongerThanARowBufferAreHeldWhole) {
    // 16387 characters was the most a row token could hold; a 5000-pixel row
    // of three-digit cells has 19999.
    std::string row;
    for (int pixel = 0; pixel < 5000; ++pixel) {
        row += pixel == 0 ? "" : ",";
        row += std::to_string(100 + pixel % 156);
    }
    ASSERT_EQ(row.size(), 19999u);
    const std::string exact(16387, '1');
    const std::string one_more(16388, '2');
    const std::string long_size = std::string(300, '0') + "5,1";  // longer than the 255 of a size token
    EXPECT_EQ(shown(tokens_of(long_size + "\r\n" + exact + "\r\n" + one_more + "\r\n" + row + "\r\n")),
              shown({long_size, exact, one_more, row}));
}

struct SizeCase {
    const char* token;
    bool parses;
    std::uint16_t yoko0;
    std::uint16_t tate0;
};

TEST(ParsePlaneSize, Cases) {
    const SizeCase cases[] = {
        {"2,2", true, 2, 2},
        {"5,1", true, 5, 1},
        {"0,0", true, 0, 0},
        {"65535,65535", true, 65535, 65535},
        {"+3,+4", true, 3, 4},
        {"007,010", true, 7, 10},
        {"-1,-1", true, 65535, 65535},
        {"65536,65537", true, 0, 1},
        {"70000,5", true, 4464, 5},
        {"-65535,-65536", true, 1, 0},
        {"4294967297,3", true, 1, 3},               // 2^32 + 1 wraps in 32 bits
        {"12345678901,99999999999", true, 7221, 59391},  // more than ten digits: the 32-bit wrap, then 16 bits
        {"2147483648,-2147483649", true, 0, 65535},
        {"5,1xyz", true, 5, 1},                     // the rest is ignored
        {"5,1,9", true, 5, 1},
        {"5,1.9", true, 5, 1},
        {"", false, 0, 0},
        {"5", false, 0, 0},
        {"5,", false, 0, 0},
        {",5", false, 0, 0},
        {"5;1", false, 0, 0},
        {"5.0,1", false, 0, 0},
        {"5,,1", false, 0, 0},
        {"5,x", false, 0, 0},
        {"5,+", false, 0, 0},
        {"-,5", false, 0, 0},
        {"+-5,1", false, 0, 0},
        {"x5,1", false, 0, 0},
        {"\xEF\xBB\xBF" "5,1", false, 0, 0},        // a mark that was not skipped
    };
    for (const SizeCase& c : cases) {
        const std::string token = c.token;
        PlaneSize size;
        const bool parsed = parse_plane_size(token, size);
        EXPECT_EQ(parsed, c.parses) << '"' << c.token << '"';
        if (parsed && c.parses) {
            EXPECT_EQ(size.yoko0, c.yoko0) << '"' << c.token << '"';
            EXPECT_EQ(size.tate0, c.tate0) << '"' << c.token << '"';
        }
    }
    // A zero byte inside the token ends the number there.
    PlaneSize size;
    EXPECT_FALSE(parse_plane_size(std::string("5\0,1", 4), size));
}

// One call of next_plane_cell: the cell value and the cursor's offset in the
// token after it.
struct CellStep {
    std::int32_t value;
    std::size_t cursor;
};
struct CellCase {
    const char* token;
    std::int32_t start_value;
    std::vector<CellStep> steps;
};

const CellCase kCellCases[] = {
    // The forms quiltpart writes.
    {"0,128,255", 0, {{0, 2}, {128, 6}, {255, 9}, {255, 9}}},
    {"7", 3, {{7, 1}, {7, 1}}},
    {"99", 3, {{99, 2}}},
    {"999,1", 3, {{999, 4}, {1, 5}}},
    // Signs and leading zeros.
    {"+7,-1,007,-0,+0", 5, {{7, 3}, {-1, 6}, {7, 10}, {0, 13}, {0, 15}}},
    // A number stops at its first non-digit; the cursor still goes past the next comma.
    {"12.7,5", 0, {{12, 5}, {5, 6}}},
    {"12abc,5", 0, {{12, 6}, {5, 7}}},
    {"0x1F,2", 9, {{0, 5}, {2, 6}}},
    {"1234,5", 0, {{1234, 5}, {5, 6}}},
    {"5-,3", 0, {{5, 3}, {3, 4}}},
    // Bytes next to the digits in the code table, and high bytes.
    {"1:,5,12/,3,7\xFA" "9,4", 0, {{1, 3}, {5, 5}, {12, 9}, {3, 11}, {7, 15}, {4, 16}}},
    {"9@,0?,8\xF6,", 0, {{9, 3}, {0, 6}, {8, 9}, {8, 9}}},
    {"\xF6" "12,3", 6, {{6, 4}, {3, 5}}},
    {"00,010,0000,1", 6, {{0, 3}, {10, 7}, {0, 12}, {1, 13}}},
    // Cells that give no number keep the value.
    {"", 42, {{42, 0}, {42, 0}}},
    {",,", 9, {{9, 1}, {9, 2}, {9, 2}}},
    {"1,,3", 0, {{1, 2}, {1, 3}, {3, 4}}},
    {"abc,5", 3, {{3, 4}, {5, 5}}},
    {"a1,2", 6, {{6, 3}, {2, 4}}},
    {"+,-,+-5,--5,5", 4, {{4, 2}, {4, 4}, {4, 8}, {4, 12}, {5, 13}}},
    {"x", 8, {{8, 1}, {8, 1}}},
    // A comma after the last cell changes nothing.
    {"1,2,", 0, {{1, 2}, {2, 4}, {2, 4}}},
    // Values outside 0 to 255 are held as they are; the byte is taken later.
    {"255,256,257,300,1000,-1,-256", 0,
     {{255, 4}, {256, 8}, {257, 12}, {300, 16}, {1000, 21}, {-1, 24}, {-256, 28}}},
    // More than ten digits: the number wraps in 32 bits.
    {"12345678901,99999999999,4294967296,2147483648,-2147483649", 0,
     {{-539222987, 12}, {1215752191, 24}, {0, 35}, {INT32_MIN, 46}, {INT32_MAX, 57}}},
};

void check_cells(void (*next)(CellCursor&, std::int32_t&), const char* which) {
    for (const CellCase& c : kCellCases) {
        const std::string token = c.token;
        CellCursor cursor = cells_of(token);
        std::int32_t value = c.start_value;
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            next(cursor, value);
            EXPECT_EQ(value, c.steps[step].value) << which << " \"" << c.token << "\" cell " << step + 1;
            EXPECT_EQ(static_cast<std::size_t>(cursor.at - token.data()), c.steps[step].cursor)
                << which << " \"" << c.token << "\" cell " << step + 1;
        }
    }
}

TEST(NextPlaneCell, Cases) { check_cells(next_plane_cell, "next_plane_cell"); }
TEST(NextPlaneCell, GeneralFormAgrees) { check_cells(next_plane_cell_general, "next_plane_cell_general"); }

TEST(NextPlaneCell, ChannelByteIsTheValueModulo256) {
    const std::string token = "256,257,-1,300,1000,12345678901,99999999999,-2147483648,2147483647";
    const std::uint8_t bytes[] = {0, 1, 255, 44, 232, 53, 255, 0, 255};
    CellCursor cursor = cells_of(token);
    std::int32_t value = 0;
    for (const std::uint8_t expected : bytes) {
        next_plane_cell(cursor, value);
        EXPECT_EQ(static_cast<std::uint8_t>(value), expected) << "cell value " << value;
    }
}

// A whole row as quiltpart writes it, every value 0 to 255 in every position
// the fast path can meet (start, middle, end of the token).
TEST(NextPlaneCell, EveryValueOfAWrittenRow) {
    std::string token;
    std::vector<std::int32_t> values;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) {
            const int shifted = (value + round * 97) % 256;
            values.push_back(shifted);
            token += token.empty() ? "" : ",";
            token += std::to_string(shifted);
        }
    }
    CellCursor cursor = cells_of(token);
    std::int32_t value = -7;
    for (std::size_t i = 0; i < values.size(); ++i) {
        next_plane_cell(cursor, value);
        ASSERT_EQ(value, values[i]) << "cell " << i + 1;
    }
    EXPECT_EQ(cursor.at, token.data() + token.size());
    next_plane_cell(cursor, value);
    EXPECT_EQ(value, values.back()) << "past the last cell the value stays";
}

}  // namespace

namespace {

// The row form, next_plane_cells, must do exactly what as many calls of
// next_plane_cell do: the same bytes, the same last value, the same cursor.
// Tokens mix quiltpart's form (which the row form takes in bulk) with every
// kind of odd cell, at random places, across many 64-byte stretches.
TEST(NextPlaneCells, RowFormAgreesWithCellByCell) {
    std::uint32_t seed = 2024;
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t cells = 1 + (seed >> 4) % 300;
        // Every third token is all in quiltpart's form, so that whole rows
        // take the bulk path, up to their last cells.
        const bool clean = round % 3 == 0;
        std::string token;
        for (std::uint32_t i = 0; i < cells; ++i) {
            token += i == 0 ? "" : ",";
            if (clean) {
                seed = seed * 1103515245u + 12345u;
                token += std::to_string((seed >> 8) % 256);
            } else {
                token += random_cell(seed);
            }
        }
        if (round % 5 == 0) token += ",";  // a comma after the last cell
        // Fewer, as many and more pixels than the token has cells; values in
        // a row of their own (stride 1) and at every third byte of a bitmap
        // row (stride 3). Nothing may be written outside those bytes.
        for (const std::uint32_t count : {cells / 2, cells, cells + 5}) {
            for (const std::size_t stride : {std::size_t{1}, std::size_t{3}}) {
                const std::string where = "token \"" + token + "\", " + std::to_string(count) + " cells, stride " +
                                          std::to_string(stride);
                const std::int32_t start_value = static_cast<std::int32_t>(round) - 200;
                CellCursor expected_cursor = cells_of(token);
                std::int32_t expected_value = start_value;
                std::vector<unsigned char> expected(stride * count + 3, 0xEE);
                for (std::uint32_t i = 0; i < count; ++i) {
                    next_plane_cell(expected_cursor, expected_value);
                    expected[stride * i + 1] = static_cast<unsigned char>(expected_value);
                }
                CellCursor cursor = cells_of(token);
                std::int32_t value = start_value;
                std::vector<unsigned char> bytes(stride * count + 3, 0xEE);
                next_plane_cells(cursor, value, count, bytes.data() + 1, stride);
                ASSERT_EQ(bytes, expected) << where;
                ASSERT_EQ(value, expected_value) << where;
                ASSERT_EQ(cursor.at, expected_cursor.at) << where;
            }
        }
    }
}

}  // namespace

// Row tokens are read in place in the read block and parsed many bytes at a
// time. A row that ends exactly at, or just before, the end of a block must be
// parsed without reading past it, and when the rest of the file is separators
// only, that row must still be there to be repeated once the next block has
// replaced the one it lay in.
TEST(NextPlaneToken, RowAtTheEndOfABlockIsParsedAndKeptForRepeating) {
    std::string row;
    std::vector<unsigned char> expected;
    for (int cell = 0; cell < 40; ++cell) {
        const int value = (cell * 37 + 5) % 256;
        row += cell == 0 ? "" : ",";
        row += std::to_string(value);
        expected.push_back(static_cast<unsigned char>(value));
    }
    const auto width = static_cast<std::uint32_t>(expected.size());
    for (std::size_t gap = 0; gap <= 70; gap += 7) {
        SCOPED_TRACE(std::to_string(gap) + " separators between the row and the end of the block");
        std::string bytes = "40,3\r\n";
        bytes += std::string(kFileBlockSize - bytes.size() - row.size() - gap, '\n');
        bytes += row;
        bytes += std::string(gap + kFileBlockSize + 100, gap % 2 == 0 ? ' ' : '\n');
        ASSERT_EQ(bytes.find(row) + row.size() + gap, kFileBlockSize);

        PlaneFile file(bytes);
        ASSERT_TRUE(next_plane_token(file.reader));
        EXPECT_EQ(file.reader.token(), "40,3");
        ASSERT_TRUE(next_plane_token(file.reader));
        for (int pass = 0; pass < 3; ++pass) {  // the row, then twice repeated
            SCOPED_TRACE("pass " + std::to_string(pass));
            const std::string_view token = file.reader.token();
            ASSERT_EQ(token, row);
            CellCursor cursor = cells_of(token);
            std::int32_t value = 0;
            std::vector<unsigned char> bytes_out(width);
            next_plane_cells(cursor, value, width, bytes_out.data(), 1);
            EXPECT_EQ(bytes_out, expected);
            EXPECT_FALSE(next_plane_token(file.reader)) << "separators only after the row";
        }
    }
}
