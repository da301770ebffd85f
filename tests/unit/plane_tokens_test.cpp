// Reading plane files as tokens: separators, 0x1A, the byte-order mark, blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "byte_files.h"
#include "os.h"
#include "plane_cells.h"
#include "plane_tokens.h"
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

TEST(ReadPlaneToken, LongTokensAreReadWhole) {
    // A size token longer than 255 bytes, tokens around 16 KiB, and a
    // 5000-pixel row of three-digit cells.
    std::string row;
    for (int pixel = 0; pixel < 5000; ++pixel) {
        row += pixel == 0 ? "" : ",";
        row += std::to_string(100 + pixel % 156);
    }
    ASSERT_EQ(row.size(), 19999u);
    const std::string sixteen_kib(16384, '1');
    const std::string one_more(16385, '2');
    const std::string long_size = std::string(300, '0') + "5,1";
    EXPECT_EQ(shown(tokens_of(long_size + "\r\n" + sixteen_kib + "\r\n" + one_more + "\r\n" + row + "\r\n")),
              shown({long_size, sixteen_kib, one_more, row}));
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
