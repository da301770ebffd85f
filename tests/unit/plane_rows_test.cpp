// A plane file's rows: row tokens of any length, read in bounded memory, and
// a file's last row repeated, against the plain form that holds each token
// whole and parses it again for every repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "io_block.h"
#include "plane_repairs.h"
#include "plane_rows.h"
#include "plane_tokens.h"
#include "test_plane_files.h"
#include "every_kernel_set.h"

namespace {

enum class RowBuffers { OneInPlace, EachItsOwn };

// The rows PlaneRows gives, all into one buffer (as a caller without a
// thread does) or each into a buffer of its own (as the parse-ahead ring).
std::vector<std::vector<unsigned char>> rows_read(const std::string& bytes, std::uint32_t width, std::uint32_t rows,
                                                  RowBuffers buffers) {
    PlaneFile file(bytes);
    file.reader.next_token();  // the size token
    PlaneRows plane_rows(std::move(file.reader), width);
    std::vector<std::vector<unsigned char>> own(rows, std::vector<unsigned char>(width + 1, 0xEE));
    std::vector<unsigned char> shared(width + 1, 0xEE);
    std::vector<std::vector<unsigned char>> parsed;
    for (std::uint32_t row = 0; row < rows; ++row) {
        std::vector<unsigned char>& out = buffers == RowBuffers::OneInPlace ? shared : own[row];
        plane_rows.next_row(out.data());
        EXPECT_EQ(out[width], 0xEE) << "a byte past the row was written, row " << row + 1;
        parsed.emplace_back(out.begin(), out.begin() + width);
    }
    EXPECT_FALSE(plane_rows.read_failed());
    return parsed;
}

void expect_rows_as_whole_tokens(const std::string& bytes, std::uint32_t width, std::uint32_t rows) {
    const auto expected = rows_of_whole_tokens(bytes, width, rows);
    for (const RowBuffers buffers : {RowBuffers::OneInPlace, RowBuffers::EachItsOwn}) {
        const auto actual = rows_read(bytes, width, rows, buffers);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::uint32_t row = 0; row < rows; ++row) {
            ASSERT_EQ(actual[row], expected[row])
                << "row " << row + 1 << (buffers == RowBuffers::OneInPlace ? ", in place" : ", own buffers");
        }
    }
}

// A row token of `cells` cells, starting with `leading` cells that give no
// number (so the value carried in shows), the rest mostly quiltpart's form.
std::string row_token(std::uint32_t cells, std::uint32_t leading, std::uint32_t& seed) {
    static const char* const kNoNumber[] = {"", "x", "+", "-", ".5", "a1"};
    std::string token;
    for (std::uint32_t cell = 0; cell < cells; ++cell) {
        if (cell > 0) token += ',';
        if (cell < leading) {
            seed = seed * 1103515245u + 12345u;
            token += kNoNumber[(seed >> 16) % 6];
        } else {
            token += random_cell(seed);
        }
    }
    return token;
}

class PlaneRowsTest : public EveryKernelSet {};

TEST_P(PlaneRowsTest, RowsAsTheWholeTokensGiveThem) {
    const std::uint32_t block_cells = kFileBlockSize / 3;  // a token of this many cells runs across blocks
    struct Case {
        const char* label;
        std::uint32_t width;
        std::vector<std::uint32_t> cells;  // of each row token
        std::uint32_t leading;             // cells without a number at the start of every token
        std::uint32_t rows;
    };
    const Case cases[] = {
        {"short rows, then repeats", 40, {40, 38, 45}, 0, 9},
        {"repeats of a row that starts without numbers", 40, {30, 50}, 5, 8},
        {"a row token of no number at all, repeated", 12, {12}, 12, 4},
        {"rows across block boundaries", 20000, {20000, 20000, 20000, 20000, 20000, 20000}, 2, 8},
        {"a token several blocks long, its first cells taken", 100, {3 * block_cells}, 0, 5},
        {"a token several blocks long, the widest row taken", 65535, {3 * block_cells}, 3, 4},
        {"long tokens without numbers at their starts", 65535, {3 * block_cells, 100}, 40000, 4},
        {"width 0", 0, {5, 5}, 0, 4},
        {"width 1, one long token", 1, {2 * block_cells}, 1, 6},
    };
    std::uint32_t seed = 99;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = std::to_string(c.width) + "," + std::to_string(c.rows) + "\r\n";
        for (const std::uint32_t cells : c.cells) bytes += row_token(cells, c.leading, seed) + "\r\n";
        expect_rows_as_whole_tokens(bytes, c.width, c.rows);
    }
}

// A long token without separators around it: its number cells start only in
// a later block, and its last row repeats without a line end after it.
TEST_P(PlaneRowsTest, LongTokenAtTheEndOfTheText) {
    std::uint32_t seed = 3;
    const std::string token = std::string(PlaneTokenReader::kStitchBytes + 10, ',') + row_token(500, 0, seed);
    expect_rows_as_whole_tokens("9,9\n" + token, 600, 4);
    expect_rows_as_whole_tokens("9,9\n" + token + "\x1A" "1,2,3", 600, 4);
    // Fewer cells than the row is wide, in a token longer than the stitching
    // room: numbers of 20 digits (wrapping in 32 bits), signs among them.
    std::string wide_cells;
    for (int cell = 0; cell < 20000; ++cell) {
        wide_cells += cell == 0 ? "" : ",";
        wide_cells += cell % 7 == 0 ? "-" : cell % 5 == 0 ? "+" : "";
        wide_cells += std::to_string(10000000000000000000ull + static_cast<unsigned long long>(cell) * 7919);
    }
    ASSERT_GT(wide_cells.size(), PlaneTokenReader::kStitchBytes);
    expect_rows_as_whole_tokens("9,9\r\n" + wide_cells + "\r\n", 30000, 3);
}

// Row tokens are read in place in the read block and parsed many bytes at a
// time. A row that ends exactly at, or just before, the end of a block must be
// parsed without reading past it, and when the rest of the file is separators
// only, that row must still be there to be repeated once the next block has
// replaced the one it lay in.
TEST_P(PlaneRowsTest, RowAtTheEndOfABlockIsParsedAndRepeated) {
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
        ASSERT_TRUE(file.reader.next_token());
        EXPECT_EQ(file.reader.piece(), "40,3");
        PlaneRows rows(std::move(file.reader), width);
        // The row, then twice repeated, each in a buffer of its own (the row
        // before stays in place, as PlaneRows asks).
        std::vector<std::vector<unsigned char>> out(3, std::vector<unsigned char>(width));
        for (std::size_t pass = 0; pass < out.size(); ++pass) {
            rows.next_row(out[pass].data());
            EXPECT_EQ(out[pass], expected) << "pass " << pass;
        }
    }
}

// A row longer than what is left of its block is put together across the
// blocks, and its cells go on from those taken in bulk before the block's
// end: wherever that end falls in the row, and whatever the cells after it
// are, the values and the repairs (at their cells) are those of the row read
// whole. The rows are 3000 cells of quiltpart's form, odd cells at fixed
// places; the block's end falls at `cut` bytes into the first row.
TEST_P(PlaneRowsTest, ARowAcrossBlocksGoesOnFromTheCellsTakenBeforeTheirEnd) {
    constexpr std::uint32_t kWidth = 3000;
    struct Odd {
        std::uint32_t cell;  // counted from 1
        const char* text;
        Repair kind;
    };
    struct Case {
        const char* label;
        std::size_t cut;
        std::vector<Odd> odd;
    };
    const Case cases[] = {
        {"within a cell, every cell plain", 5000, {}},
        {"right after a comma", 4001, {}},
        {"near the row's start", 70, {}},
        {"near the row's end", 8990, {}},
        {"odd cells after the end", 5000,
         {{2000, "300", Repair::OutOfRange}, {2100, "7x", Repair::DigitsCut}, {2200, "", Repair::NoNumber}}},
        {"an odd cell right before the end", 3010, {{1001, "-4", Repair::OutOfRange}}},
        {"an odd cell well before the end", 8000, {{20, "a", Repair::NoNumber}, {2999, "256", Repair::OutOfRange}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string row;
        for (std::uint32_t cell = 1; cell <= kWidth; ++cell) {
            if (cell > 1) row += ',';
            const char* odd = nullptr;
            for (const Odd& o : c.odd) odd = o.cell == cell ? o.text : odd;
            // Cells of one, two and three digits in turn: every place of a comma.
            const std::uint32_t plain = cell % 3 == 0 ? cell % 10 : cell % 3 == 1 ? 10 + cell % 90 : 100 + cell % 156;
            row += odd != nullptr ? std::string(odd) : std::to_string(plain);
        }
        ASSERT_GT(row.size(), c.cut);
        std::string bytes = "3000,2\r\n";
        // Blank lines up to where the row must start; the row after is short.
        bytes += std::string(kFileBlockSize - c.cut - bytes.size(), '\n');
        const auto line = static_cast<std::uint32_t>(std::count(bytes.begin(), bytes.end(), '\n') + 1);
        bytes += row + "\r\n1,2,3\r\n";
        ASSERT_EQ(bytes.find(row) + c.cut, kFileBlockSize);

        EXPECT_EQ(rows_read(bytes, kWidth, 2, RowBuffers::EachItsOwn), rows_of_whole_tokens(bytes, kWidth, 2));
        PlaneFile file(bytes);
        file.reader.next_token();
        PlaneRows plane_rows(std::move(file.reader), kWidth);
        std::vector<unsigned char> out(kWidth);
        plane_rows.next_row(out.data());
        plane_rows.next_row(out.data());
        PlaneRepairs expected;
        for (const Odd& o : c.odd) expected.note(o.kind, line, o.cell);
        expected.note(Repair::ShortRow, line + 1, 4);
        EXPECT_EQ(plane_rows.repairs(), expected);
    }
}

// A row's last cell is taken together with the token's end where it is in
// quiltpart's form (digits, at most 255, a separator after them). Every other
// form of it, and every kind of end after it, must give the values and the
// repairs the cell-by-cell form gives: told here by hand.
TEST_P(PlaneRowsTest, TheLastCellOfARowInEveryForm) {
    struct Note {
        Repair kind;
        std::uint32_t line;
        std::uint32_t cell;
        unsigned char separator = 0;  // for BlankInLine
    };
    struct Case {
        const char* label;
        std::uint32_t width;
        std::string rows_text;  // after the size line, line 1
        std::vector<std::vector<unsigned char>> rows;
        std::vector<Note> notes;
    };
    const Case cases[] = {
        {"quiltpart's form", 3, "10,20,255\r\n1,2,3\r\n", {{10, 20, 255}, {1, 2, 3}}, {}},
        {"blanks after it, the next row at the end of the text", 3, "10,20,7\t \r\n1,2,3", {{10, 20, 7}, {1, 2, 3}}, {}},
        {"a line end alone", 3, "10,20,7\n\n\n1,2,3\n", {{10, 20, 7}, {1, 2, 3}}, {}},
        {"above 255", 3, "10,20,256\r\n1,2,3\r\n", {{10, 20, 0}, {1, 2, 3}}, {{Repair::OutOfRange, 2, 3}}},
        {"below 0", 3, "10,20,-5\r\n1,2,3\r\n", {{10, 20, 251}, {1, 2, 3}}, {{Repair::OutOfRange, 2, 3}}},
        {"a leading zero", 3, "10,20,0255\r\n1,2,3\r\n", {{10, 20, 255}, {1, 2, 3}}, {}},
        {"bytes after the digits", 3, "10,20,25x\r\n1,2,3\r\n", {{10, 20, 25}, {1, 2, 3}}, {{Repair::DigitsCut, 2, 3}}},
        {"empty: the comma before it ends the row", 3, "10,20,\r\n1,2,3\r\n", {{10, 20, 20}, {1, 2, 3}}, {{Repair::ShortRow, 2, 3}}},
        {"a comma after it", 3, "10,20,5,\r\n1,2,3\r\n", {{10, 20, 5}, {1, 2, 3}}, {}},
        {"a number after it", 3, "10,20,5,6\r\n1,2,3\r\n", {{10, 20, 5}, {1, 2, 3}}, {{Repair::LongRow, 2, 4}}},
        {"the text's end after it", 3, "10,20,5\x1A" "1,2,3\r\n", {{10, 20, 5}, {10, 20, 5}},
         {{Repair::FewerRows, 2, 0}}},
        {"the next row on its line", 3, "10,20,5 1,2,3\r\n", {{10, 20, 5}, {1, 2, 3}}, {{Repair::BlankInLine, 2, 3, ' '}}},
        {"width 1", 1, "3\r\n4\r\n", {{3}, {4}}, {}},
        {"width 2, the first cell not quiltpart's", 2, "+3,4\r\nx,5\r\n", {{3, 4}, {4, 5}}, {{Repair::NoNumber, 3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto rows = static_cast<std::uint32_t>(c.rows.size());
        const std::string bytes = std::to_string(c.width) + "," + std::to_string(rows) + "\r\n" + c.rows_text;
        EXPECT_EQ(rows_read(bytes, c.width, rows, RowBuffers::EachItsOwn), c.rows);
        EXPECT_EQ(rows_read(bytes, c.width, rows, RowBuffers::OneInPlace), c.rows);

        PlaneFile file(bytes);
        file.reader.next_token();
        PlaneRows plane_rows(std::move(file.reader), c.width);
        std::vector<unsigned char> row(c.width);
        for (std::uint32_t k = 0; k < rows; ++k) plane_rows.next_row(row.data());
        plane_rows.count_rest();
        PlaneRepairs expected;
        for (const Note& note : c.notes) expected.note(note.kind, note.line, note.cell, note.separator);
        EXPECT_EQ(plane_rows.repairs(), expected);
    }
}

}  // namespace

INSTANTIATE_FOR_EVERY_KERNEL_SET(PlaneRowsTest);
