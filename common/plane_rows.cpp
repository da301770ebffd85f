#include "plane_rows.h"

#include <algorithm>
#include <cstring>

#include "plane_cells.h"

void PlaneRows::next_row(unsigned char* out) {
    ++line_;
    if (!tokens_ended_ && reader_.start_token()) {
        // The cells in quiltpart's form are taken before the token's end is
        // known: only the bytes after them are then scanned for it.
        const std::string_view ahead = reader_.bytes_ahead();
        const CleanCells clean = next_clean_cells(ahead, value_, width_, out);
        reader_.finish_token(clean.end);
        if (reader_.piece_is_last()) {
            // The whole token at once, where the fast forms of the cells apply.
            const std::string_view token = reader_.piece();
            carried_cells_ = cells_before_first_number(token, width_);
            CellCursor cursor = cells_of(token, reader_.readable_after_piece());
            if (token.data() == ahead.data()) {
                // The token lies in its block, from where the cells taken stood.
                cursor.at = clean.end;
                value_ = clean.value;
                next_plane_cells(cursor, value_, width_, out, repairs_, line_, clean.cells);
            } else {
                // Put together across blocks: every cell again.
                next_plane_cells(cursor, value_, width_, out, repairs_, line_);
            }
        } else {
            StreamedCells cells(value_, width_, out, repairs_, line_);
            while (cells.feed(reader_.piece()) && !reader_.piece_is_last()) reader_.next_piece();
            cells.finish();
            value_ = cells.value();
            carried_cells_ = cells.cells_before_first_number();
        }
        last_row_ = out;
        return;
    }
    tokens_ended_ = true;
    repairs_.note(Repair::FewerRows, line_, 0);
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

void PlaneRows::count_rest() {
    if (tokens_ended_) return;
    while (reader_.next_token()) repairs_.note(Repair::MoreRows, ++line_, 0);
    tokens_ended_ = true;
}
