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
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_files.h"

class PlaneReader {
public:
    PlaneReader() = default;
    explicit PlaneReader(os::Handle handle) : file_(handle) {}

    bool is_open() const { return file_.is_open(); }
    os::Handle handle() const { return file_.handle(); }
    void close() { file_.close(); }

    // Reads the next token into `token`, held whole whatever its length.
    // Returns false at the end of the text, leaving `token` as it was. The
    // token is the caller's now: the reader's current token (below) is empty
    // again, as before a file's first row token.
    friend bool read_plane_token(PlaneReader& reader, std::string& token);

    // Moves to the next token without copying it where it can: most row
    // tokens lie wholly in the current block and are read there, in place.
    // Returns false at the end of the text, and the current token stays what
    // it was (a file that runs out of row tokens repeats its last one).
    friend bool next_plane_token(PlaneReader& reader);
    // The current token, whole; empty before the first. It stays valid until
    // the next call of next_plane_token or read_plane_token.
    std::string_view token() const { return token_is_held_ ? std::string_view(held_) : token_; }

private:
    // Fetches the next block, cut short at a byte 0x1A; false at the end.
    bool next_block();

    InputFile file_;
    // The current token: a view into the block, or held_ when it ran across
    // blocks or had to outlive its block (see next_block). Held, it is read
    // from held_ itself, so that a moved reader keeps it whole.
    std::string_view token_;
    std::string held_;
    bool token_is_held_ = false;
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
// Nothing is read at or after `end`.
struct CellCursor {
    const char* at;
    const char* end;
};
inline CellCursor cells_of(std::string_view token) { return {token.data(), token.data() + token.size()}; }

// General form of one cell: sets `value` when the cell at the cursor yields a
// number, then moves the cursor just past the next comma at or after it, or
// to the end of the token when there is none.
void next_plane_cell_general(CellCursor& cursor, std::int32_t& value);

// One cell, as next_plane_cell_general does it, with the forms quiltpart
// writes (one to three digits, then a comma) taken on a fast path.
//
// The fast path has no branch on the count of digits: in an image of noise
// the counts are mixed at random, and a mispredicted branch per cell cost
// more than the whole parse. It looks at the four bytes at the cursor at
// once, which stay inside the token while four bytes are left before its end
// (the last cell or two of a row take the general path).
inline void next_plane_cell(CellCursor& cursor, std::int32_t& value) {
    if (cursor.end - cursor.at >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(cursor.at);
        // Little-endian whatever the machine: byte k of the cell is bits 8k..8k+7.
        const std::uint32_t word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24;
        // A byte is a digit when its high nibble is 3 and stays 3 when 6 is
        // added (0x3A..0x3F carry into 4). A carry out of a byte can only
        // come from a non-digit, so it never spoils the bytes before the
        // first non-digit, which are all that count.
        const std::uint32_t not_digit = ((word & 0xF0F0F0F0u) ^ 0x30303030u) |
                                        (((word + 0x06060606u) & 0xF0F0F0F0u) ^ 0x30303030u);
        const unsigned digits = static_cast<unsigned>(std::countr_zero(not_digit)) / 8;  // 0 to 4
        if (digits - 1 < 3 && ((word >> (8 * digits)) & 0xFFu) == ',') {
            // Shift the digits up to the top bytes (hundreds in byte 1, tens
            // in byte 2, units in byte 3): the bytes after them fall off and
            // zeros come in for missing hundreds and tens.
            const std::uint32_t aligned = (word - 0x30303030u) << (8 * (4 - digits));
            value = static_cast<std::int32_t>(((aligned >> 8) & 0xFFu) * 100 + ((aligned >> 16) & 0xFFu) * 10 +
                                              (aligned >> 24));
            cursor.at += digits + 1;
            return;
        }
    }
    // Through copies, so that the caller's cursor and value never have their
    // address taken and can stay in registers.
    CellCursor general = cursor;
    std::int32_t general_value = value;
    next_plane_cell_general(general, general_value);
    cursor = general;
    value = general_value;
}

// `count` cells at the cursor, exactly as `count` calls of next_plane_cell,
// the low 8 bits of the value after each cell stored at out[0],
// out[stride], out[2 * stride] and so on. This is the form for a whole row:
// where the token is in quiltpart's form it takes 64 bytes at a time.
void next_plane_cells(CellCursor& cursor, std::int32_t& value, std::uint32_t count, unsigned char* out,
                      std::size_t stride);
