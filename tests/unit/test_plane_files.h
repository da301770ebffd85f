// test_plane_files.h - plane files for the unit tests: on disk, and made of
// random cells.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "os.h"
#include "plane_cells.h"
#include "plane_tokens.h"

// A plane file on disk, in a folder of its own, opened for reading through
// the library.
class PlaneFile {
public:
    explicit PlaneFile(const std::string& bytes) {
        support::write_file(folder_.file("plane.csv"), bytes);
        const os::Handle handle = os::open_for_reading(folder_.file("plane.csv").c_str());
        EXPECT_NE(handle, os::kNoHandle) << folder_.path();
        reader = PlaneTokenReader(handle);
    }
    ~PlaneFile() { reader.close(); }
    PlaneFile(const PlaneFile&) = delete;
    PlaneFile& operator=(const PlaneFile&) = delete;

    PlaneTokenReader reader;

private:
    support::TempFolder folder_;
};

// The reader's next token whole, put together from its pieces (the library
// itself never holds a token). False at the end of the text.
inline bool read_whole_token(PlaneTokenReader& reader, std::string& token) {
    if (!reader.next_token()) return false;
    token.assign(reader.piece());
    while (reader.next_piece()) token.append(reader.piece());
    return true;
}

// A cell of a row token: mostly quiltpart's form, with every kind of odd
// cell mixed in at random (seeded, so a failure repeats).
inline std::string random_cell(std::uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t pick = (seed >> 16) % 100;
    const std::uint32_t number = (seed >> 8) % 256;
    if (pick < 80) return std::to_string(number);          // quiltpart's form
    if (pick < 83) return "";                              // an empty cell
    if (pick < 86) return std::to_string(1000 + number);   // four digits
    if (pick < 88) return std::string("-") + std::to_string(number);
    if (pick < 90) return std::string("+") + std::to_string(number);
    if (pick < 92) return std::string("0") + std::to_string(number);  // a leading zero
    if (pick < 94) return "x";
    if (pick < 96) return std::to_string(number) + ".5";
    if (pick < 98) return "99999999999";
    return std::to_string(number) + "a";
}

// The rows of a plane file (after its size token) in the plainest form: each
// row token held whole and parsed cell by cell, the last one held and parsed
// again for every row after the file's last token, the value carried from
// row to row. What the library's bounded forms are held against.
inline std::vector<std::vector<unsigned char>> rows_of_whole_tokens(const std::string& bytes, std::uint32_t width,
                                                                    std::uint32_t rows) {
    PlaneFile file(bytes);
    std::string token;
    read_whole_token(file.reader, token);  // the size token
    token.clear();                         // before the first row token, an empty row
    std::vector<std::vector<unsigned char>> parsed;
    std::int32_t value = 0;
    bool ended = false;
    for (std::uint32_t row = 0; row < rows; ++row) {
        if (!ended && !read_whole_token(file.reader, token)) ended = true;
        CellCursor cursor = cells_of(token);
        std::vector<unsigned char> values(width);
        for (unsigned char& cell : values) {
            next_plane_cell_general(cursor, value);
            cell = static_cast<unsigned char>(value);
        }
        parsed.push_back(values);
    }
    return parsed;
}
