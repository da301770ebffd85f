// plane_cells.h - the numbers in a plane file's tokens: the size token and
// the cells of a row token.
//
// Cells are read loosely and never fail, by the rules atop plane_tokens.h.
// Each function that reads a cell tells which repair it made
// (plane_repairs.h), None for a plain decimal number from 0 to 255 (a
// leading + or leading zeros give the exact value).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plane_repairs.h"
#include "plane_tokens.h"

// The dimensions a size token gives, each the low 16 bits of its number.
struct PlaneSize {
    std::uint16_t yoko0 = 0;
    std::uint16_t tate0 = 0;
};

// Parses "%d,%d": an optional sign and at least one digit, a comma right
// after, again an optional sign and at least one digit; the rest is ignored.
// Numbers wrap in 32 bits (so -1 gives 65535, 70000 gives 4464). The bytes
// are taken as they arrive, so a size token of any length is parsed in a
// few bytes of memory.
class PlaneSizeParser {
public:
    // The token's next bytes. False once the rest of the token no longer
    // matters (the size is decided).
    bool feed(std::string_view bytes);
    // After the token's last bytes: the size, or false when the token does
    // not give both numbers.
    bool result(PlaneSize& size) const;
    // Whether a number of the two lay outside 0 to 65535 (and so was taken
    // modulo 65536), and whether a cell with a digit other than 0 follows
    // the two (a data line where the size line should be). Cells after the
    // two with no digit or only zeros, as spreadsheets and numerical
    // programs pad the line with, are nothing.
    bool wrapped() const;
    bool more_numbers() const { return more_numbers_; }

private:
    enum class Expect { Sign, FirstDigit, Digit, AfterHeight, Done, Failed };
    // At the byte after a number's digits: its sign applied.
    void end_number();
    Expect expect_ = Expect::Sign;
    int number_ = 0;  // 0: the width, 1: the height
    bool negative_ = false;
    std::uint32_t magnitude_[2] = {0, 0};
    bool wrapped_ = false;
    bool more_numbers_ = false;
};

// The size a whole token gives; false when it gives none.
bool parse_plane_size(std::string_view token, PlaneSize& size);

// What a file's first token says as a size line.
struct SizeLine {
    bool has_token = false;
    std::optional<PlaneSize> size;  // none when the token does not give both numbers
    bool wrapped = false;           // as PlaneSizeParser::wrapped
    bool more_numbers = false;      // as PlaneSizeParser::more_numbers
    std::uint32_t line = 0;         // the file's line it is on
    RepairQuote quote;              // the start of that line, for a notice
    // Whether its first two numbers are `decided`, the size the run takes.
    bool gives(const PlaneSize& decided) const {
        return size && size->yoko0 == decided.yoko0 && size->tate0 == decided.tate0;
    }
};

// How a read of a plane file went: a token read, none left, or a failed read
// (an I/O error: the text then ended there).
enum class PlaneRead { Token, NoToken, Failed };

// Reads the reader's next token as a size line.
PlaneRead read_size_line(PlaneTokenReader& reader, SizeLine& line);

// The same, for the size alone: false when the text has no token left,
// `size` then untouched; otherwise `size` holds what the token gives,
// nothing when it does not give both numbers.
bool read_plane_size(PlaneTokenReader& reader, std::optional<PlaneSize>& size);

// The run's size from the three files' size lines (blue, green, red), by
// the rules atop plane_tokens.h: the last file with a token decides, so the
// red one where it has one. What the size lines repaired is noted, each in
// its file's `repairs`: the deciding size wrapped or followed by numbers, a
// red file with no token, and each file before the deciding one whose first
// line does not give its size.
struct RunSize {
    std::optional<PlaneSize> size;  // none: no file gives one
    std::size_t from = 0;           // the file that decided (when one has a token)
};
RunSize decide_run_size(const std::array<SizeLine, 3>& lines, std::array<PlaneRepairs, 3>& repairs);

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
    bool spells_outside() const { return outside_ || (negative_ && magnitude_ != 0); }
    // The bytes after the `count` cells: false once one is a cell with
    // anything in it (a LongRow).
    bool scan_extra_cells(const char* at, const char* end);

    enum class Phase { CellStart, AfterSign, Digits, ToComma };
    Phase phase_ = Phase::CellStart;
    bool negative_ = false;
    bool outside_ = false;  // the digits so far spell more than 255
    std::uint32_t magnitude_ = 0;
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
