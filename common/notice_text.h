// notice_text.h - how a notice shows what it found in a file: the bytes
// quoted, and a cell's column as a spreadsheet names it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// About 20 bytes of `text` made readable into out[0] to out[capacity - 1]
// (capacity at least 96), returning the length: printable ASCII and whole
// UTF-8 characters as they are, every other byte (control bytes, a tab and
// a CR among them, a byte-order mark, bytes that are no UTF-8: UTF-16,
// Shift_JIS) as \xNN: one form that a reader looks up, whatever the byte.
// A longer text is cut after a whole character and ends in "...". What it
// holds is valid UTF-8 of printable characters, printed as a console::FileText.
std::size_t quote_for_notice(std::string_view text, char* out, std::size_t capacity);

// The cell numbered `cell` (from 1) of a row token, up to its comma; empty
// past the token's last cell.
std::string_view cell_of(std::string_view token, std::uint32_t cell);

// A cell's column as a spreadsheet names it (1: "A", 27: "AA", 483: "RO",
// 16385: "XFE"), with a terminating zero; room for any 32-bit number.
struct ColumnName {
    char text[8];
};
ColumnName spreadsheet_column(std::uint32_t cell);

// The start of a line: `bytes` up to its first CR or LF.
std::string_view line_start(std::string_view bytes);

// Whether a quote (quote_for_notice) holds a full-width digit, "０" to "９":
// as UTF-8, or as the \xNN escape and byte of its CP932 form (82 4F to 82 58).
bool holds_full_width_digits(std::string_view quote);
