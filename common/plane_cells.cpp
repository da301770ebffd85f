#include "plane_cells.h"

#include <algorithm>
#include <cstring>

#include "kernels.h"
#include "plane_cell_forms.h"
#include "wrapping_decimal.h"

namespace {

// Parses an optional sign and at least one digit at `at`, wrapping in 32
// bits; moves `at` past them. False (and `at` unmoved) when there is no digit.
// `outside` tells whether the number they spell is outside 0 to 255.
bool parse_wrapping_decimal(const char*& at, const char* end, std::uint32_t& number, bool& outside) {
    const char* p = at;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || decimal_digit(*p) >= 10) return false;
    WrappingDecimal<255> decimal;
    decimal.start(negative, decimal_digit(*p++));
    while (p < end && decimal_digit(*p) < 10) decimal.step(decimal_digit(*p++));
    number = decimal.value();
    outside = decimal.outside();
    at = p;
    return true;
}

// One cell, as next_plane_cell_general does it, with the forms quiltpart
// writes taken on a fast path (quiltpart_cell) while four bytes are left
// before the token's end (the last cell or two of a row take the general
// path). Inlined into the row form's loop.
inline Repair next_cell(CellCursor& cursor, std::int32_t& value) {
    if (cursor.end - cursor.at >= 4) {
        if (const unsigned length = quiltpart_cell(cursor.at, value); length != 0) {
            cursor.at += length;
            return value > 255 ? Repair::OutOfRange : Repair::None;
        }
    }
    // Through copies, so that the caller's cursor and value never have their
    // address taken and can stay in registers.
    CellCursor general = cursor;
    std::int32_t general_value = value;
    const Repair repair = next_plane_cell_general(general, general_value);
    cursor = general;
    value = general_value;
    return repair;
}

// The number of the first cell with anything in it among the cells from
// `at` to `end`, the first of them numbered `cell`; 0 when they are all
// empty (as the commas a spreadsheet writes to fill its lines).
std::uint32_t first_filled_cell(const char* at, const char* end, std::uint32_t cell) {
    for (; at < end; ++at) {
        if (*at != ',') return cell;
        ++cell;
    }
    return 0;
}

// The row form takes a token 64 bytes (a window) at a time where it is in
// quiltpart's form, through the run's kernels (kernels.h: take_clean_cells),
// from kCellLookBehind bytes into the token on, so that no window reads
// before the token (the unit test
// NextPlaneCells.ReadsNothingBeforeOrAfterTheToken holds them to that).
void take_clean_cells(CellRun& run, const char* end, const char* readable_end) {
    kernels().take_clean_cells(run, end, readable_end);
}

}  // namespace

std::uint32_t cells_before_first_number(std::string_view token, std::uint32_t count) {
    const char* at = token.data();
    const char* end = at + token.size();
    for (std::uint32_t cell = 0; cell < count && at < end; ++cell) {
        const auto first = static_cast<unsigned char>(at[0]);
        if (first - unsigned{'0'} < 10) return cell;
        if ((first == '+' || first == '-') && end - at > 1 && static_cast<unsigned char>(at[1]) - unsigned{'0'} < 10) {
            return cell;
        }
        const void* comma = std::memchr(at, ',', static_cast<std::size_t>(end - at));
        at = comma == nullptr ? end : static_cast<const char*>(comma) + 1;
    }
    return count;
}

void StreamedCells::take_number() {
    value_ = static_cast<std::int32_t>(number_.value());
    if (first_number_ == UINT32_MAX) first_number_ = done_;
}

void StreamedCells::end_cell() {
    out_[done_++] = static_cast<unsigned char>(value_);
    phase_ = Phase::CellStart;
}

bool StreamedCells::scan_extra_cells(const char* at, const char* end) {
    if (in_first_cell_) {
        const void* comma = std::memchr(at, ',', static_cast<std::size_t>(end - at));
        if (comma == nullptr) return true;
        at = static_cast<const char*>(comma) + 1;
        in_first_cell_ = false;
        ++extra_cell_;
    }
    const std::uint32_t cell = first_filled_cell(at, end, extra_cell_);
    if (cell == 0) {
        extra_cell_ += static_cast<std::uint32_t>(end - at);
        return true;
    }
    repairs_.note(Repair::LongRow, line_, cell);
    extra_found_ = true;
    return false;
}

bool StreamedCells::feed(std::string_view piece) {
    const char* at = piece.data();
    const char* const end = at + piece.size();
    while (at < end && done_ < count_) {
        const char byte = *at++;
        const unsigned digit = decimal_digit(byte);
        switch (phase_) {
        case Phase::CellStart:
            if (byte == '+' || byte == '-') {
                negative_ = byte == '-';
                phase_ = Phase::AfterSign;
                break;
            }
            negative_ = false;
            [[fallthrough]];
        case Phase::AfterSign:
            if (digit < 10) {
                number_.start(negative_, digit);
                phase_ = Phase::Digits;
                break;
            }
            note(Repair::NoNumber);
            if (byte == ',') {
                end_cell();
            } else {
                phase_ = Phase::ToComma;
            }
            break;
        case Phase::Digits:
            if (digit < 10) {
                number_.step(digit);
                break;
            }
            take_number();
            if (byte == ',') {
                if (number_.outside()) note(Repair::OutOfRange);
                end_cell();
            } else {
                note(Repair::DigitsCut);  // wins over OutOfRange, as in next_plane_cell
                phase_ = Phase::ToComma;
            }
            break;
        case Phase::ToComma:
            if (byte == ',') {
                end_cell();
            } else if (const void* comma = std::memchr(at, ',', static_cast<std::size_t>(end - at))) {
                at = static_cast<const char*>(comma) + 1;
                end_cell();
            } else {
                at = end;
            }
            break;
        }
    }
    if (done_ < count_) return true;
    if (extra_found_) return false;
    return scan_extra_cells(at, end);
}

void StreamedCells::finish() {
    if (done_ == count_) return;
    // The token's last cell, then the cells past its end.
    if (phase_ == Phase::Digits) {
        take_number();
        if (number_.outside()) note(Repair::OutOfRange);
        end_cell();
    } else if (phase_ == Phase::AfterSign) {
        note(Repair::NoNumber);  // a sign alone
        end_cell();
    } else if (phase_ == Phase::ToComma) {
        end_cell();
    }
    if (done_ == count_) return;
    note(Repair::ShortRow);
    std::memset(out_ + done_, static_cast<unsigned char>(value_), count_ - done_);
    done_ = count_;
}

Repair next_plane_cell_general(CellCursor& cursor, std::int32_t& value) {
    const char* at = cursor.at;
    std::uint32_t number = 0;
    bool outside = false;
    const bool has_number = parse_wrapping_decimal(at, cursor.end, number, outside);
    if (has_number) value = static_cast<std::int32_t>(number);
    const void* comma = std::memchr(at, ',', static_cast<std::size_t>(cursor.end - at));
    const char* cell_end = comma == nullptr ? cursor.end : static_cast<const char*>(comma);
    cursor.at = comma == nullptr ? cursor.end : cell_end + 1;
    if (!has_number) return Repair::NoNumber;
    if (at != cell_end) return Repair::DigitsCut;
    return outside ? Repair::OutOfRange : Repair::None;
}

Repair next_plane_cell(CellCursor& cursor, std::int32_t& value) { return next_cell(cursor, value); }

CleanCells next_clean_cells(std::string_view ahead, std::int32_t value, std::uint32_t count, unsigned char* out) {
    const char* const start = ahead.data();
    const char* const end = start + ahead.size();
    CellRun row{start, value, count, out};
    // Cell by cell until the windows' look-behind lies inside the token,
    // then through the kernels.
    while (row.count > 0 && row.at - start < kCellLookBehind && end - row.at >= 4) {
        std::int32_t number;
        const unsigned length = quiltpart_cell(row.at, number);
        if (length == 0 || number > 255) return {row.at, row.number, count - row.count};
        *row.out++ = static_cast<unsigned char>(number);
        row.number = number;
        row.at += length;
        --row.count;
    }
    if (row.count > 0 && row.at - start >= kCellLookBehind) take_clean_cells(row, end, end);
    return {row.at, row.number, count - row.count};
}

void next_plane_cells(CellCursor& cursor, std::int32_t& value, std::uint32_t count, unsigned char* out,
                      PlaneRepairs& repairs, std::uint32_t line, std::uint32_t taken) {
    CellCursor at = cursor;
    std::int32_t number = value;
    const char* windows_from = cursor.at + kCellLookBehind;
    const std::uint32_t total = count;
    out += taken;
    count -= taken;
    // The cell about to be taken, counted from 1.
    const auto cell_number = [&] { return total - count + 1; };
    while (count > 0) {
        if (at.at == at.end) {
            // The token is used up: every cell left keeps the last value (a
            // short row, or a file's single row token repeated for every row).
            repairs.note(Repair::ShortRow, line, cell_number());
            std::memset(out, static_cast<unsigned char>(number), count);
            break;
        }
        if (at.at >= windows_from && at.readable_end - at.at >= kCellWindowBytes) {
            CellRun row{at.at, number, count, out};
            take_clean_cells(row, at.end, at.readable_end);
            at.at = row.at;
            number = row.number;
            count = row.count;
            out = row.out;
            if (count == 0 || at.readable_end - at.at < kCellWindowBytes) continue;
            // A window not in quiltpart's form: its cells one by one.
            const char* window_end = at.at + std::min(kCellWindowBytes, at.end - at.at);
            while (count > 0 && at.at < window_end) {
                if (const Repair repair = next_cell(at, number); repair != Repair::None) {
                    repairs.note(repair, line, cell_number());
                }
                *out++ = static_cast<unsigned char>(number);
                --count;
            }
            continue;
        }
        if (const Repair repair = next_cell(at, number); repair != Repair::None) {
            repairs.note(repair, line, cell_number());
        }
        *out++ = static_cast<unsigned char>(number);  // the value modulo 256
        --count;
    }
    const char* extra = at.at;
    std::uint32_t first_extra = total + 1;
    if (total == 0) {
        const void* comma = std::memchr(extra, ',', static_cast<std::size_t>(at.end - extra));
        extra = comma == nullptr ? at.end : static_cast<const char*>(comma) + 1;
        first_extra = 2;
    }
    if (const std::uint32_t cell = first_filled_cell(extra, at.end, first_extra); cell != 0) {
        repairs.note(Repair::LongRow, line, cell);
    }
    cursor = at;
    value = number;
}
