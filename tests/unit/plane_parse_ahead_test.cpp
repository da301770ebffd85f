// A plane file's rows parsed in a thread of their own must be exactly the
// rows parsed one after another in the run's own thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plane_cells.h"
#include "plane_tokens.h"
#include "plane_parse_ahead.h"
#include "test_plane_files.h"

namespace {

// The rows as the run would parse them in order: each row token in turn
// (the last one again once they run out), the value carried across rows.
std::vector<std::vector<unsigned char>> rows_parsed_in_order(const std::string& bytes, std::uint32_t width,
                                                             std::uint32_t rows) {
    PlaneFile file(bytes);
    std::string size_token;
    read_plane_token(file.reader, size_token);
    std::vector<std::vector<unsigned char>> parsed;
    std::int32_t value = 0;
    for (std::uint32_t row = 0; row < rows; ++row) {
        next_plane_token(file.reader);
        CellCursor cursor = cells_of(file.reader.token());
        std::vector<unsigned char> values(width);
        next_plane_cells(cursor, value, width, values.data(), 1);
        parsed.push_back(values);
    }
    return parsed;
}

std::vector<std::vector<unsigned char>> rows_parsed_ahead(const std::string& bytes, std::uint32_t width,
                                                          std::uint32_t rows, PlaneParseAhead::Parsing parsing) {
    PlaneFile file(bytes);
    std::string size_token;
    read_plane_token(file.reader, size_token);
    PlaneParseAhead parser(std::move(file.reader), width, rows, parsing);
    std::vector<std::vector<unsigned char>> parsed;
    for (std::uint32_t row = 0; row < rows; ++row) {
        const unsigned char* values = parser.next_row();
        parsed.emplace_back(values, values + width);
    }
    return parsed;
}

// Row tokens of random cells, some of them starting with cells that give no
// number (so the value carried from the row before shows).
std::string random_plane_file(std::uint32_t width, std::uint32_t row_tokens, std::uint32_t seed) {
    std::string bytes = std::to_string(width) + ",9\r\n";
    for (std::uint32_t row = 0; row < row_tokens; ++row) {
        const std::uint32_t cells = 1 + (seed >> 8) % (width + 3);
        for (std::uint32_t cell = 0; cell < cells; ++cell) {
            if (cell > 0) bytes += ',';
            bytes += row % 3 == 0 && cell < 2 ? "" : random_cell(seed);
        }
        bytes += "\r\n";
    }
    return bytes;
}

TEST(PlaneParseAhead, GivesTheRowsOfParsingInOrder) {
    struct Case {
        const char* label;
        std::uint32_t width;
        std::uint32_t row_tokens;
        std::uint32_t rows;
    };
    const std::vector<Case> cases = {
        {"a few narrow rows", 7, 5, 5},
        {"rows of many slots (a slot holds 13 rows of 5000)", 5000, 60, 60},
        {"the widest rows, one to a slot", 65535, 12, 12},
        {"fewer row tokens than rows: the last one repeats", 300, 4, 40},
        {"no row token at all", 20, 0, 3},
        {"width 0", 0, 10, 10},
    };
    std::uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string bytes = random_plane_file(c.width, c.row_tokens, seed++);
        const auto in_order = rows_parsed_in_order(bytes, c.width, c.rows);
        EXPECT_EQ(rows_parsed_ahead(bytes, c.width, c.rows, PlaneParseAhead::Parsing::InAThread), in_order);
        // Where no thread can be started, the rows are parsed on demand.
        EXPECT_EQ(rows_parsed_ahead(bytes, c.width, c.rows, PlaneParseAhead::Parsing::OnDemand), in_order);
    }
}

TEST(PlaneParseAhead, StopsWhenLeftBeforeItsLastRow) {
    // A run that ends early (its output failed) leaves the thread parsing
    // rows that nobody takes: the parser must stop it, not wait for them.
    const std::string bytes = random_plane_file(2000, 400, 11);
    PlaneFile file(bytes);
    std::string size_token;
    read_plane_token(file.reader, size_token);
    {
        PlaneParseAhead parser(std::move(file.reader), 2000, 400);
        const unsigned char* first = parser.next_row();
        EXPECT_EQ(std::vector<unsigned char>(first, first + 2000), rows_parsed_in_order(bytes, 2000, 1)[0]);
    }
}

}  // namespace
