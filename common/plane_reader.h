// plane_reader.h - reading plane files as quiltjoin does.
//
// A plane file is read as a sequence of tokens, not of lines. A token is a
// run of bytes other than space, tab, LF, VT, FF and CR; any number of those
// separates tokens, so CR LF and LF line ends, blank lines and trailing blanks
// read alike, while a blank inside a line splits it into two tokens. A byte
// 0x1A ends the text, and a UTF-8 byte-order mark at the very start of the
// file (spreadsheets save "CSV UTF-8" that way) is skipped.
//
// Token 1 is the size token, "yoko0,tate0"; every further token is one stored
// row, its cells separated by commas. Cells are read loosely and never fail:
// a cell yields the number that an optional sign and decimal digits at its
// start spell (wrapping in 32 bits; "12.7" and "12abc" yield 12), or nothing
// (an empty cell, letters), in which case the channel keeps its last value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_files.h"

class PlaneReader {
public:
    PlaneReader() = default;
    explicit PlaneReader(os::Handle handle) : file_(handle) {}

    bool is_open() const { return file_.is_open(); }
    os::Handle handle() const { return file_.handle(); }
    void close() { file_.close(); }

    // Reads the next token into `token`, held whole whatever its length.
    // Returns false at the end of the text, leaving `token` as it was.
    friend bool read_plane_token(PlaneReader& reader, std::string& token);

private:
    // Fetches the next block, cut short at a byte 0x1A; false at the end.
    bool next_block();

    InputFile file_;
    bool at_start_ = true;
    bool text_ended_ = false;
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
};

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
struct CellCursor {
    const char* at;
    const char* end;  // *end is 0: a token is a zero-terminated std::string
};
inline CellCursor cells_of(const std::string& token) {
    return {token.data(), token.data() + token.size()};
}

// General form of one cell: sets `value` when the cell at the cursor yields a
// number, then moves the cursor just past the next comma at or after it, or
// to the end of the token when there is none.
void next_plane_cell_general(CellCursor& cursor, std::int32_t& value);

// One cell, as next_plane_cell_general does it, with the forms quiltpart
// writes (one to three digits, then a comma or the end of the token) taken on
// a fast path.
inline void next_plane_cell(CellCursor& cursor, std::int32_t& value) {
    const char* p = cursor.at;
    unsigned digit = static_cast<unsigned char>(p[0]) - unsigned{'0'};
    if (digit < 10 && p < cursor.end) {
        unsigned number = digit;
        const char* q = p + 1;
        if ((digit = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10) {
            number = number * 10 + digit;
            ++q;
            if ((digit = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10) {
                number = number * 10 + digit;
                ++q;
            }
        }
        if (*q == ',') {
            value = static_cast<std::int32_t>(number);
            cursor.at = q + 1;
            return;
        }
        if (q == cursor.end) {
            value = static_cast<std::int32_t>(number);
            cursor.at = q;
            return;
        }
    }
    next_plane_cell_general(cursor, value);
}
