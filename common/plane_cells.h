// plane_cells.h - the numbers in a plane file's row tokens: its cells (the
// size token's two are plane_size.h's).
//
// Cells are read loosely and never fail, by the rules atop plane_tokens.h.
// Each function that reads a cell tells which repair it made
// (plane_repairs.h), None for a plain decimal number from 0 to 255 (a
// leading + or leading zeros give the exact value).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plane_repairs.h"
#include "wrapping_decimal.h"

// A position in a row token. Set to the start of the token at every row.
// The cells end at `end`. The row form may read bytes up to `readable_end`
// (the rest of the block the token lies in, at or after `end`) and makes
// nothing of those past `end`: so the last few cells of a row are taken in
// bulk too. Nothing is read at or after `readable_end`.
struct CellCursor {
    const char* at;
    const char* end;
    const char* readable_end;
};
inline CellCursor cells_of(std::string_view token) {
    return {token.data(), token.data() + token.size(), token.data() + token.size()};
}
// A token followed by `readable_after` more bytes that may be read.
inline CellCursor cells_of(std::string_view token, std::size_t readable_after) {
    return {token.data(), token.data() + token.size(), token.data() + token.size() + readable_after};
}

// One cell: sets `value` when the cell at the cursor yields a number, then
// moves the cursor just past the next comma at or after it, or to the end of
// the token when there is none. Returns the repair the cell needed: None,
// OutOfRange, DigitsCut (which wins over OutOfRange) or NoNumber.
Repair next_plane_cell(CellCursor& cursor, std::int32_t& value);

// The same, without the fast path for quiltpart's forms that next_plane_cell
// takes: the definition the fast paths are held against.
Repair next_plane_cell_general(CellCursor& cursor, std::int32_t& value);

// How many of the first `count` cells of a row token yield no number: those
// take the value that the row starts with, every other cell's value depends
// on the token alone. `count` when none of them yields one.
std::uint32_t cells_before_first_number(std::string_view token, std::uint32_t count);

// `count` cells at the cursor, exactly as `count` calls of next_plane_cell,
// the low 8 bits of the value after each cell stored at out[0], out[1] and
// so on. This is the form for a whole row:
// where the token is in quiltpart's form it takes 64 bytes at a time.
//
// Every repair is noted in `repairs` with data line `line`: those of the
// cells as next_plane_cell tells them, a token used up before `count` cells
// (ShortRow, at the first missing cell), and a cell with anything in it
// after the first `count` (LongRow, at the first such cell; for a count of
// 0, after the first cell, the one quiltpart writes for a width of 0).
//
// With `taken` above 0, the row's first `taken` cells are already stored
// (by next_clean_cells) and the cursor and `value` are those after them: the
// rest of the row is taken, as the whole row would have been.
void next_plane_cells(CellCursor& cursor, std::int32_t& value, std::uint32_t count, unsigned char* out,
                      PlaneRepairs& repairs, std::uint32_t line, std::uint32_t taken = 0);

// The first cells of a row token taken before its end is known, so that a
// reader scans their bytes only once (PlaneTokenReader::start_token).
// `ahead` holds the token's bytes from its start and whatever follows them.
// Takes, in order, at most `count` cells in quiltpart's form (1 to 3 digits
// and a comma, at most 255: no separator lies among their bytes, and none
// needs a repair), stored at out[0] on as next_plane_cells stores them;
// stops at the first cell in another form, or where the bytes that can be
// read run short. next_plane_cells then takes the rest of the row.
struct CleanCells {
    const char* end;      // just after the comma of the last cell taken
    std::int32_t value;   // the value after it, `value` when none was taken
    std::uint32_t cells;  // how many were taken
};
CleanCells next_clean_cells(std::string_view ahead, std::int32_t value, std::uint32_t count, unsigned char* out);

// The first `count` cells of a row token whose bytes come in pieces, as the
// cells of the whole token would give them: the values stored at out[0] to
// out[count - 1], and the value after the last, and the same repairs noted
// as next_plane_cells. Each cell's number is worked out as its digits
// arrive; nothing of the token is kept.
class StreamedCells {
public:
    StreamedCells(std::int32_t value, std::uint32_t count, unsigned char* out, PlaneRepairs& repairs,
                  std::uint32_t line)
        : value_(value), count_(count), out_(out), repairs_(repairs), line_(line),
          extra_cell_(count == 0 ? 1 : count + 1), in_first_cell_(count == 0) {}
    // The token's next piece. False once the `count` cells are done and the
    // rest of the token no longer matters (a cell past them has something
    // in it).
    bool feed(std::string_view piece);
    // After the token's last piece: the cells past its end keep the value.
    void finish();

    std::int32_t value() const { return value_; }
    // As cells_before_first_number, once finished.
    std::uint32_t cells_before_first_number() const { return first_number_ < count_ ? first_number_ : count_; }

private:
    void take_number();
    void end_cell();
    void note(Repair kind) { repairs_.note(kind, line_, done_ + 1); }
    // The bytes after the `count` cells: false once one is a cell with
    // anything in it (a LongRow).
    bool scan_extra_cells(const char* at, const char* end);

    enum class Phase { CellStart, AfterSign, Digits, ToComma };
    Phase phase_ = Phase::CellStart;
    bool negative_ = false;  // a sign before the cell's digits
    WrappingDecimal<255> number_;
    std::int32_t value_;
    const std::uint32_t count_;
    std::uint32_t done_ = 0;
    std::uint32_t first_number_ = UINT32_MAX;
    unsigned char* out_;
    PlaneRepairs& repairs_;
    const std::uint32_t line_;
    std::uint32_t extra_cell_;  // the number of the cell scan_extra_cells is in
    bool in_first_cell_;        // a count of 0: the first cell is passed over
    bool extra_found_ = false;
};
