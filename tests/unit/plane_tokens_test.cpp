// Reading plane files as tokens: separators, 0x1A, the byte-order mark, blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "io_block.h"
#include "os.h"
#include "plane_cells.h"
#include "plane_tokens.h"
#include "test_plane_files.h"
#include "every_kernel_set.h"

namespace {

// Every token of the file, in order. Once the end is reported it stays the
// end.
std::vector<std::string> tokens_of(const std::string& bytes) {
    PlaneFile file(bytes);
    std::vector<std::string> tokens;
    std::string token;
    while (read_whole_token(file.reader, token)) tokens.push_back(token);
    EXPECT_FALSE(file.reader.next_token()) << "the end of the text is the end";
    EXPECT_TRUE(file.reader.piece().empty());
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

class ReadPlaneToken : public EveryKernelSet {};

TEST_P(ReadPlaneToken, Tokens) {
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
TEST_P(ReadPlaneToken, AcrossBlockBoundaries) {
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

TEST_P(ReadPlaneToken, LongTokensAreReadWhole) {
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

namespace {

class PlaneTokenReaderTest : public EveryKernelSet {};

// A token is handed out in pieces: whole when it fits the stitching room
// (wherever it lies against the read blocks), else that room's worth and
// then the rest block by block. No piece is ever longer than the room, and a
// token left unread is skipped to the next one.
TEST_P(PlaneTokenReaderTest, TokensComeInBoundedPieces) {
    const std::size_t room = PlaneTokenReader::kStitchBytes;
    const std::size_t lengths[] = {1000, room - 1, room, room + 1, 3 * kFileBlockSize + 17};
    for (const std::size_t length : lengths) {
        for (const std::size_t start : {std::size_t{10}, kFileBlockSize - 500, kFileBlockSize + 3}) {
            SCOPED_TRACE(std::to_string(length) + " bytes from byte " + std::to_string(start));
            std::string token;
            for (std::size_t i = 0; token.size() < length; ++i) token += std::to_string(i % 256) + ",";
            token.resize(length);
            const std::string bytes = "a" + std::string(start - 1, '\n') + token + "\r\nnext";

            PlaneFile file(bytes);
            ASSERT_TRUE(file.reader.next_token());
            ASSERT_TRUE(file.reader.next_token());
            std::string gathered(file.reader.piece());
            std::size_t pieces = 1;
            while (file.reader.next_piece()) {
                EXPECT_LE(file.reader.piece().size(), room);
                gathered += file.reader.piece();
                ++pieces;
            }
            EXPECT_TRUE(gathered == token) << "the pieces do not make the token";
            if (length <= room) {
                EXPECT_EQ(pieces, 1u) << "a token that fits the room comes whole";
            }
            ASSERT_TRUE(file.reader.next_token());
            EXPECT_EQ(file.reader.piece(), "next");

            PlaneFile skipped(bytes);
            ASSERT_TRUE(skipped.reader.next_token());
            ASSERT_TRUE(skipped.reader.next_token());  // its pieces left unread
            ASSERT_TRUE(skipped.reader.next_token());
            EXPECT_EQ(skipped.reader.piece(), "next");
            EXPECT_FALSE(skipped.reader.next_token());
        }
    }
}

}  // namespace

INSTANTIATE_FOR_EVERY_KERNEL_SET(ReadPlaneToken);
INSTANTIATE_FOR_EVERY_KERNEL_SET(PlaneTokenReaderTest);

namespace {

// Each token's line, as an editor counts it, and whether a blank split its
// line: the file's first line end tells what ends its lines (a lone CR, or
// LF with or without a CR before it).
TEST(PlaneTokenReader, LinesOfTheTokens) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::uint32_t, bool>> tokens;  // line, shares it with the token before
    };
    const Case cases[] = {
        {"2,2\r\n1,2\r\n3,4\r\n", {{1, false}, {2, false}, {3, false}}},
        {"\xEF\xBB\xBF\n\n2,2\n\n1,2", {{3, false}, {5, false}}},
        {"2,2 \r\n1, 2\t3\r\n", {{1, false}, {2, false}, {2, true}, {2, true}}},
        {"  2,2\x0B\x0C" "1", {{1, false}, {1, true}}},  // VT and FF end no line
        {"a\rb\r\nc", {{1, false}, {1, true}, {2, false}}},                    // nor does a CR alone,
        {"a\r\nb\rc\nd", {{1, false}, {2, false}, {2, true}, {3, false}}},  // after CR LF
        {"a\nb\rc", {{1, false}, {2, false}, {2, true}}},                       // or after LF
        // A lone CR first, no LF further on: every CR ends a line, and so
        // does an LF after none.
        {"a\rb\r\rc d\x0B" "e", {{1, false}, {2, false}, {4, false}, {4, true}, {4, true}}},
        {"\r\r1,2\r3", {{3, false}, {4, false}}},              // blank lines before the first token
        {"a \rb", {{1, false}, {2, false}}},                       // a blank before the CR
        {"a\r\r\nb\rc", {{1, false}, {2, false}, {2, true}}},  // CR CR LF: the CRs wait for the LF
        // What can follow a line end: a token, another line end, a blank, the text's end.
        {"1\r\n2", {{1, false}, {2, false}}},
        {"1\n2\n\n3\n", {{1, false}, {2, false}, {4, false}}},
        {"1\n\r\n2", {{1, false}, {3, false}}},
        {"1\r\r\n2", {{1, false}, {2, false}}},
        {"1\r\n 2\r\n3", {{1, false}, {2, false}, {3, false}}},
        {"1\r\n2\r\n\x1A" "3", {{1, false}, {2, false}}},
    };
    for (const Case& c : cases) {
        PlaneFile file(c.text);
        std::vector<std::pair<std::uint32_t, bool>> seen;
        while (file.reader.next_token()) seen.emplace_back(file.reader.line(), file.reader.shares_line());
        EXPECT_EQ(seen, c.tokens) << c.text;
    }
    // The byte that split a line, the line's cell that holds it, and the
    // bytes around it: from the last cell of the token before (at most
    // kSplitTail bytes of it) to the line's end.
    struct Split {
        std::string text;
        unsigned char separator;
        std::uint32_t cell;
        std::string around;
    };
    const Split splits[] = {
        {"2,2\r\n1, 2\r\n", ' ', 2, "1, 2"},
        {"2,2\r\n  1,  2,  3\r\n", ' ', 2, "1,  2,  3"},
        {"2,2\r\n10,20,3\r,30,40\r\n", '\r', 3, "3\r,30,40"},
        {"2,2\n1,2\t\t3\n", '\t', 2, "2\t\t3"},
        {"2,2\r1,123456789012\x0B" "4\r5", 0x0B, 2, "56789012\x0B" "4"},
        {"2,2\r\n1\x0C" "2\n", 0x0C, 1, "1\x0C" "2"},
    };
    for (const Split& c : splits) {
        PlaneFile file(c.text);
        while (file.reader.next_token() && !file.reader.shares_line()) {
        }
        ASSERT_TRUE(file.reader.shares_line()) << c.text;
        char around[96];
        const PlaneTokenReader::LineSplit split = file.reader.line_split(around, sizeof around);
        EXPECT_EQ(split.separator, c.separator) << c.text;
        EXPECT_EQ(split.cell, c.cell) << c.text;
        EXPECT_EQ(std::string(around, split.text_length), c.around) << c.text;
    }
    // Across blocks: the line of a token far into the file, whatever ends
    // its lines; a CR LF whose two bytes fall in two blocks is one line end
    // (blocks of kFileBlockSize bytes: a first line of that many bytes, its
    // line end included, has its CR last in the first block).
    for (const std::string line_end : {"\r\n", "\n", "\r"}) {
        for (const std::size_t first_line : {std::size_t{5}, kFileBlockSize, kFileBlockSize + 1}) {
            std::string long_file = std::string(first_line - 3, '1') + ",2" + line_end;
            for (int line = 1; line < 100000; ++line) long_file += "12,34" + line_end;
            PlaneFile file(long_file);
            std::uint32_t last = 0;
            bool split = false;
            while (file.reader.next_token()) {
                last = file.reader.line();
                split = split || file.reader.shares_line();
            }
            const char* const ends = line_end == "\r" ? "CR" : line_end == "\n" ? "LF" : "CR LF";
            EXPECT_EQ(last, 100000u) << ends << ", a first line of " << first_line << " bytes";
            EXPECT_FALSE(split);
        }
    }
}

}  // namespace

namespace {

// UTF-16 text is told by its mark or by its zero bytes among the first 64;
// UTF-8 with its own mark and a file of CP932 text are not UTF-16.
TEST(PlaneTokenReader, LooksLikeUtf16) {
    const std::pair<std::string, bool> cases[] = {
        {std::string("\xFF\xFE" "2\0,\0" "2\0", 8), true},
        {std::string("\xFE\xFF\0" "2\0,\0" "2", 8), true},
        {std::string("2\0,\0" "2\0\r\0\n\0", 10), true},      // little-endian, no mark
        {std::string("\0" "2\0,\0" "2\0\r\0\n", 10), true},   // big-endian, no mark
        {"\xEF\xBB\xBF" "2,2\r\n", false},
        {"2,2\r\n1,2\r\n", false},
        {"\x82\x51,2\r\n", false},
        {std::string("2,2\r\n") + std::string("1\0", 2) + std::string(100, '1'), false},  // a 0 past the first bytes
    };
    for (const auto& [text, utf16] : cases) {
        PlaneFile file(text);
        file.reader.next_token();
        EXPECT_EQ(file.reader.looks_like_utf16(), utf16) << text.size() << " bytes";
    }
}

}  // namespace
