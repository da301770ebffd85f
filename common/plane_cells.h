// plane_cells.h - the numbers in a plane file's tokens: the size token and
// the cells of a row token.
//
// Cells are read loosely and never fail: a cell yields the number that an
// optional sign and decimal digits at its start spell (wrapping in 32 bits;
// "12.7" and "12abc" yield 12), or nothing (an empty cell, letters), in which
// case the channel keeps its last value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The dimensions a size token gives, each the low 16 bits of its number.
struct PlaneSize {
    std::uint16_t yoko0 = 0;
    std::uint16_t tate0 = 0;
};

// Parses "%d,%d": an optional sign and at least one digit, a comma right
// after, again an optional sign and at least one digit; the rest is ignored.
// Numbers wrap in 32 bits (so -1 gives 65535, 70000 gives 4464). False when
// the token does not give both numbers.
bool parse_plane_size(const std::string& token, PlaneSize& size);

// A position in a row token. Set to the start of the token at every row.
// Nothing is read at or after `end`.
struct CellCursor {
    const char* at;
    const char* end;
};
inline CellCursor cells_of(std::string_view token) { return {token.data(), token.data() + token.size()}; }

// One cell: sets `value` when the cell at the cursor yields a number, then
// moves the cursor just past the next comma at or after it, or to the end of
// the token when there is none.
void next_plane_cell(CellCursor& cursor, std::int32_t& value);

// The same, without the fast path for quiltpart's forms that next_plane_cell
// takes: the definition the fast paths are held against.
void next_plane_cell_general(CellCursor& cursor, std::int32_t& value);

// `count` cells at the cursor, exactly as `count` calls of next_plane_cell,
// the low 8 bits of the value after each cell stored at out[0],
// out[stride], out[2 * stride] and so on. This is the form for a whole row:
// where the token is in quiltpart's form it takes 64 bytes at a time.
void next_plane_cells(CellCursor& cursor, std::int32_t& value, std::uint32_t count, unsigned char* out,
                      std::size_t stride);
