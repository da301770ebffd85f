// plane_rows.h - one plane file's rows of channel values, row token by row token.
//
// Each row token gives a row of `width` values, by the rules atop
// plane_tokens.h. A repeated token gives the same values as before except in
// its cells before its first number: so a repeat is a copy of the row before
// with those cells filled, and the token itself is never kept, whatever its
// length.
#pragma once
#include <cstdint>
#include <utility>

#include "plane_repairs.h"
#include "plane_tokens.h"

class PlaneRows {
public:
    // `reader` placed after its size token.
    PlaneRows(PlaneTokenReader reader, std::uint32_t width) : reader_(std::move(reader)), width_(width) {}

    // The next row's `width` values, at out[0] to out[width - 1]. The row
    // written last must be left where it is, unchanged, until this is called
    // again (a repeated row is copied from there); `out` may be that row.
    // Before the file's first row token the row is empty: every cell takes
    // the carried value, 0 before the first number.
    void next_row(unsigned char* out);

    // True once a read of the file has failed: the row that met it, and
    // every one after it, hold no values of the file's.
    bool read_failed() const { return reader_.read_failed(); }
    void close() { reader_.close(); }

    // After the last row asked for: reads the row tokens that are left; each
    // line of them past as many lines as rows were asked for is a data line
    // the size does not call for (MoreRows). It never waits: a pipe is read
    // only as far as it holds lines already, and one that does not end there
    // counts none of them (MoreRowsMayFollow).
    void count_rest();
    // What the rows so far repaired; a repeated row counts as FewerRows (as
    // NoDataLines in a file without a row token) and its cells as nothing
    // more. The lines are the file's, as an editor counts them.
    const PlaneRepairs& repairs() const { return repairs_; }

private:
    // The current token starts on the line of the one before.
    [[gnu::cold]] void note_blank_in_line();

    PlaneTokenReader reader_;
    std::uint32_t width_;
    std::int32_t value_ = 0;
    bool tokens_ended_ = false;
    bool any_token_ = false;
    std::uint32_t rows_ = 0;        // rows asked for so far
    std::uint32_t data_lines_ = 0;  // lines of the file holding row tokens, so far
    // The row written last, and how many of its first cells took the value
    // carried into it (all of them before any row token).
    const unsigned char* last_row_ = nullptr;
    std::uint32_t carried_cells_ = UINT32_MAX;
    std::uint32_t line_ = 0;  // the file's line of the row token read last
    PlaneRepairs repairs_;
};
