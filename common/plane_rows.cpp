#include "plane_rows.h"

#include <algorithm>
#include <cstring>

#include "notice_text.h"
#include "plane_cell_forms.h"
#include "plane_cells.h"
#include "plane_token_ends.h"

namespace {

// A row's last cell in the form quiltpart writes it: 1 to 3 digits at `at`
// that spell at most 255, the token's end right after them (a separator).
// The number of digits, the number into `number`; 0 for a cell in any other
// form, or where fewer than four bytes before `readable_end` can be read.
// So a row whose cells before it were all taken in bulk ends in one step,
// not through the cell-by-cell form and a scan for the token's end.
unsigned last_clean_cell(const char* at, const char* readable_end, std::int32_t& number) {
    if (readable_end - at < 4) return 0;
    const std::uint32_t word = cell_word(at);
    const unsigned digits = leading_digits(word);
    if (digits - 1 >= 3 || !is_separator(static_cast<unsigned char>(word >> (8 * digits)))) return 0;
    const std::int32_t spelt = number_of_digits(word, digits);
    if (spelt > 255) return 0;
    number = spelt;
    return digits;
}

}  // namespace

void PlaneRows::next_row(unsigned char* out) {
    ++rows_;
    if (!tokens_ended_ && reader_.start_token()) {
        line_ = reader_.line();
        any_token_ = true;
        if (reader_.shares_line()) [[unlikely]] {
            note_blank_in_line();
        } else {
            ++data_lines_;
        }
        // The cells in quiltpart's form are taken before the token's end is
        // known: only the bytes after them are then scanned for it.
        const std::string_view ahead = reader_.bytes_ahead();
        const CleanCells clean = next_clean_cells(ahead, value_, width_, out);
        if (clean.cells + 1 == width_) {
            // Every cell but the last in quiltpart's form, as in every row it
            // writes: the last one and the token's end are told at once. Its
            // first cell holds a number (the last one, for a width of 1).
            std::int32_t last = 0;
            if (const unsigned digits = last_clean_cell(clean.end, ahead.data() + ahead.size(), last); digits != 0) {
                out[clean.cells] = static_cast<unsigned char>(last);
                value_ = last;
                carried_cells_ = 0;
                reader_.finish_token_at(clean.end + digits);
                last_row_ = out;
                return;
            }
        }
        reader_.finish_token(clean.end);
        if (reader_.piece_is_last()) {
            // The whole token at once, where the fast forms of the cells apply.
            const std::string_view token = reader_.piece();
            carried_cells_ = cells_before_first_number(token, width_);
            // On from the cells taken, at the same distance from the token's
            // start whether it lies in its block or was put together across
            // blocks (a long row often is: its first part is the same bytes).
            CellCursor cursor = cells_of(token, reader_.readable_after_piece());
            cursor.at = token.data() + (clean.end - ahead.data());
            value_ = clean.value;
            next_plane_cells(cursor, value_, width_, out, repairs_, line_, clean.cells);
            if (repairs_.wants_quote()) [[unlikely]] repairs_.quote_from(line_, token);
        } else {
            StreamedCells cells(value_, width_, out, repairs_, line_);
            // Cells are counted from the token's start, so only those of the
            // first piece can be quoted; a site noted later is not.
            bool more = cells.feed(reader_.piece());
            if (repairs_.wants_quote()) [[unlikely]] repairs_.quote_from(line_, reader_.piece());
            while (more && !reader_.piece_is_last()) {
                reader_.next_piece();
                more = cells.feed(reader_.piece());
            }
            cells.finish();
            value_ = cells.value();
            carried_cells_ = cells.cells_before_first_number();
            if (repairs_.wants_quote()) [[unlikely]] repairs_.quote_from(0, {});
        }
        last_row_ = out;
        return;
    }
    tokens_ended_ = true;
    // A repeated row is the last data line, on the line the last token was.
    repairs_.note(!any_token_ ? Repair::NoDataLines : Repair::FewerRows, line_, 0);
    const std::uint32_t carried = std::min(carried_cells_, width_);
    const auto carried_in = static_cast<unsigned char>(value_);
    if (carried < width_) {
        if (out != last_row_) std::memcpy(out + carried, last_row_ + carried, width_ - carried);
        // The value after the row is that of its last cell, one of the
        // token's numbers (only its low 8 bits ever count).
        value_ = out[width_ - 1];
    }
    std::memset(out, carried_in, carried);
    last_row_ = out;
}

void PlaneRows::note_blank_in_line() {
    if (repairs_.site(Repair::BlankInLine).count != 0) {
        repairs_.note(Repair::BlankInLine, line_, 0);  // only the first is placed
        return;
    }
    // The quote shows the byte that split the line between its neighbours.
    char text[RepairQuote::kCapacity];
    const PlaneTokenReader::LineSplit split = reader_.line_split(text, sizeof text);
    repairs_.note(Repair::BlankInLine, line_, split.cell, split.separator);
    repairs_.quote(Repair::BlankInLine, {text, split.text_length});
}

void PlaneRows::count_rest() {
    if (tokens_ended_) return;
    // A pipe is read only as far as it holds lines already. One that does
    // not end there may send more: none of what was read is counted then.
    reader_.read_without_waiting();
    const PlaneRepairs before = repairs_;
    // The lines past the height's worth are counted, not the tokens: where
    // blanks split the lines, the blank notice tells of the tokens.
    while (reader_.start_token()) {
        line_ = reader_.line();
        if (reader_.shares_line()) {
            note_blank_in_line();
        } else if (++data_lines_ > rows_) {
            repairs_.note(Repair::MoreRows, line_, 0);
            repairs_.quote(Repair::MoreRows, line_start(reader_.line_so_far()));
        }
        reader_.finish_token(reader_.bytes_ahead().data());
    }
    tokens_ended_ = true;
    if (reader_.stopped_short()) {
        repairs_ = before;
        repairs_.note(Repair::MoreRowsMayFollow, line_, 0);
    }
}
