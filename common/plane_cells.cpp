#include "plane_cells.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "x86_simd.h"

namespace {

// Parses an optional sign and at least one digit at `at`, wrapping in 32
// bits; moves `at` past them. False (and `at` unmoved) when there is no digit.
// `outside` tells whether the number they spell is outside 0 to 255.
bool parse_wrapping_decimal(const char*& at, const char* end, std::uint32_t& number, bool& outside) {
    const char* p = at;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || static_cast<unsigned char>(*p) - unsigned{'0'} >= 10) return false;
    std::uint32_t magnitude = 0;
    bool above = false;
    while (p < end && static_cast<unsigned char>(*p) - unsigned{'0'} < 10) {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(*p++ - '0');
        above = above || magnitude > 255;
    }
    number = negative ? 0u - magnitude : magnitude;
    outside = above || (negative && magnitude != 0);
    at = p;
    return true;
}

// The number that a cell's 1 to 3 digits spell, given as the low bytes of
// `word` (the bytes after them are dropped): shifted up to the top bytes
// (hundreds in byte 1, tens in byte 2, units in byte 3), so that zeros come
// in for missing hundreds and tens.
inline std::int32_t number_of_digits(std::uint32_t word, unsigned digits) {
    const std::uint32_t aligned = (word - 0x30303030u) << (8 * (4 - digits));
    return static_cast<std::int32_t>(((aligned >> 8) & 0xFFu) * 100 + ((aligned >> 16) & 0xFFu) * 10 + (aligned >> 24));
}

// A cell in the form quiltpart writes, one to three digits and a comma,
// told from the four bytes at `at` (all four must be readable): its length
// with the comma (2 to 4) and its number (which may be above 255) into
// `number`; 0, and `number` untouched, for a cell in any other form. As the
// comma lies among the four, they are all the cell's.
//
// It has no branch on the count of digits: in an image of noise the counts
// are mixed at random, and a mispredicted branch per cell cost more than the
// whole parse.
inline unsigned quiltpart_cell(const char* at, std::int32_t& number) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    // Little-endian whatever the machine: byte k of the cell is bits 8k..8k+7.
    const std::uint32_t word =
        std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    // A byte is a digit when its high nibble is 3 and stays 3 when 6 is
    // added (0x3A..0x3F carry into 4). A carry out of a byte can only come
    // from a non-digit, so it never spoils the bytes before the first
    // non-digit, which are all that count.
    const std::uint32_t not_digit =
        ((word & 0xF0F0F0F0u) ^ 0x30303030u) | (((word + 0x06060606u) & 0xF0F0F0F0u) ^ 0x30303030u);
    const unsigned digits = static_cast<unsigned>(std::countr_zero(not_digit)) / 8;  // 0 to 4
    if (digits - 1 >= 3 || ((word >> (8 * digits)) & 0xFFu) != ',') return 0;
    number = number_of_digits(word, digits);
    return digits + 1;
}

// Two cells in quiltpart's form, told from the eight bytes at `at` (all
// eight must be readable): their length with both commas (4 to 8) and their
// numbers (which may be above 255) into `first` and `second`; 0, and the
// numbers untouched, when either is in another form. Where there are no
// window kernels this is how a row is taken: each cell's place depends on
// the length of the one before, and one step for two cells shortens that
// chain of steps by a third.
inline unsigned two_quiltpart_cells(const char* at, std::int32_t& first, std::int32_t& second) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    std::uint64_t word = 0;  // little-endian whatever the machine, as in quiltpart_cell
    for (int k = 0; k < 8; ++k) word |= std::uint64_t{p[k]} << (8 * k);
    // As in quiltpart_cell. A comma or a digit carries nothing out of its
    // byte, so the second cell's bytes are told right too.
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t kThrees = 0x3030303030303030u;
    const std::uint64_t not_digit = ((word & kHighNibbles) ^ kThrees) | (((word + 0x0606060606060606u) & kHighNibbles) ^ kThrees);
    const unsigned digits = static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
    if (digits - 1 >= 3 || ((word >> (8 * digits)) & 0xFFu) != ',') return 0;
    const unsigned next = digits + 1;  // 2 to 4
    // Bytes shifted in from above are zero, so "digits"; more than three
    // fail the test.
    const unsigned next_digits = static_cast<unsigned>(std::countr_zero(not_digit >> (8 * next))) / 8;
    if (next_digits - 1 >= 3 || ((word >> (8 * (next + next_digits))) & 0xFFu) != ',') return 0;
    first = number_of_digits(static_cast<std::uint32_t>(word), digits);
    second = number_of_digits(static_cast<std::uint32_t>(word >> (8 * next)), next_digits);
    return next + next_digits + 1;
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

// What the row form carries from cell to cell, in locals of the function
// that runs the windows: `out` is a byte pointer and may point anywhere, so
// fields reached through a reference would be reloaded after every store.
struct RowProgress {
    const char* at;
    std::int32_t number;
    std::uint32_t count;  // cells left to take, at least 1
    unsigned char* out;
};

// The row form takes a token 64 bytes (a window) at a time where it is in
// quiltpart's form. A window reads bytes before it: take_window the 4 bytes
// that end with its last comma (whose cell may start at the window's first
// byte), classify_window_avx2 the 1 and 2 bytes before each byte. So
// next_plane_cells starts windows only kWindowLookBehind bytes or more into
// the token, and none of them reads before the token (the unit test
// NextPlaneCells.ReadsNothingBeforeOrAfterTheToken holds them to that).
constexpr std::ptrdiff_t kWindowBytes = 64;
constexpr std::ptrdiff_t kWindowLookBehind = 3;

// Takes windows while they are in quiltpart's form and a whole window can
// be read before `readable_end`; stops at the first that is not, or when the
// cells run out. A window that runs past `end` takes only the cells that end
// before it. False where this build has no window kernels (the x86 section
// at the end of this file), and nothing taken.
bool take_clean_windows(RowProgress& row, const char* end, const char* readable_end, std::size_t stride);

}  // namespace

bool PlaneSizeParser::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(byte) - '0');
        switch (expect_) {
        case Expect::Sign:
            if (byte == '+' || byte == '-') {
                negative_ = byte == '-';
                expect_ = Expect::FirstDigit;
                break;
            }
            [[fallthrough]];
        case Expect::FirstDigit:
            if (digit >= 10) {
                expect_ = Expect::Failed;
                return false;
            }
            magnitude_[number_] = digit;
            expect_ = Expect::Digit;
            break;
        case Expect::Digit:
            if (digit < 10) {
                magnitude_[number_] = magnitude_[number_] * 10u + digit;
                if (magnitude_[number_] > 65535) wrapped_ = true;
                break;
            }
            end_number();
            if (number_ == 1) {
                // The rest is ignored; only a cell with anything in it after
                // a comma is worth telling.
                if (byte != ',') {
                    expect_ = Expect::Done;
                    return false;
                }
                expect_ = Expect::AfterHeight;
                break;
            }
            if (byte != ',') {
                expect_ = Expect::Failed;
                return false;
            }
            number_ = 1;
            negative_ = false;
            expect_ = Expect::Sign;
            break;
        case Expect::AfterHeight:
            if (byte == ',') break;
            more_cells_ = true;
            expect_ = Expect::Done;
            return false;
        case Expect::Done:
        case Expect::Failed: return false;
        }
    }
    return true;
}

void PlaneSizeParser::end_number() {
    if (!negative_) return;
    if (magnitude_[number_] != 0) wrapped_ = true;
    magnitude_[number_] = 0u - magnitude_[number_];
}

bool PlaneSizeParser::result(PlaneSize& size) const {
    std::uint32_t height = magnitude_[1];
    if (expect_ == Expect::Digit && number_ == 1) {
        if (negative_) height = 0u - height;  // the token ended in the height's digits
    } else if (expect_ != Expect::Done && expect_ != Expect::AfterHeight) {
        return false;
    }
    size.yoko0 = static_cast<std::uint16_t>(magnitude_[0]);
    size.tate0 = static_cast<std::uint16_t>(height);
    return true;
}

bool PlaneSizeParser::wrapped() const {
    // A token that ends in the height's digits has not had its sign applied.
    const bool height_pending = expect_ == Expect::Digit && number_ == 1;
    return wrapped_ || (height_pending && negative_ && magnitude_[1] != 0);
}

bool parse_plane_size(std::string_view token, PlaneSize& size) {
    PlaneSizeParser parser;
    parser.feed(token);
    return parser.result(size);
}

bool read_plane_size(PlaneTokenReader& reader, std::optional<PlaneSize>& size) {
    SizeLine line;
    return read_plane_size(reader, size, line);
}

bool read_plane_size(PlaneTokenReader& reader, std::optional<PlaneSize>& size, SizeLine& line) {
    line = SizeLine{};
    if (!reader.next_token()) return false;
    PlaneSizeParser parser;
    while (parser.feed(reader.piece()) && reader.next_piece()) {
    }
    PlaneSize parsed;
    size.reset();
    if (parser.result(parsed)) size = parsed;
    line = SizeLine{true, size, size && parser.wrapped(), size && parser.more_cells()};
    return true;
}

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
    value_ = static_cast<std::int32_t>(negative_ ? 0u - magnitude_ : magnitude_);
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
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(byte) - '0');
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
                magnitude_ = digit;
                outside_ = false;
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
                magnitude_ = magnitude_ * 10u + digit;
                outside_ = outside_ || magnitude_ > 255;
                break;
            }
            take_number();
            if (byte == ',') {
                if (spells_outside()) note(Repair::OutOfRange);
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
        if (spells_outside()) note(Repair::OutOfRange);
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
    RowProgress row{start, value, count, out};
    // Takes one cell; false at a cell in another form, or one above 255.
    const auto take_cell = [&row] {
        std::int32_t number;
        const unsigned length = quiltpart_cell(row.at, number);
        if (length == 0 || number > 255) return false;
        *row.out++ = static_cast<unsigned char>(number);
        row.number = number;
        row.at += length;
        --row.count;
        return true;
    };
    // Cell by cell until the windows' look-behind lies inside the token,
    // then window by window; cell by cell all the way where this build has
    // no window kernels.
    while (row.count > 0 && row.at - start < kWindowLookBehind && end - row.at >= 4) {
        if (!take_cell()) return {row.at, row.number, count - row.count};
    }
    if (row.count > 0 && row.at - start >= kWindowLookBehind && !take_clean_windows(row, end, end, 1)) {
        while (row.count >= 2 && end - row.at >= 8) {
            std::int32_t first;
            std::int32_t second;
            const unsigned length = two_quiltpart_cells(row.at, first, second);
            if (length == 0 || first > 255 || second > 255) break;
            row.out[0] = static_cast<unsigned char>(first);
            row.out[1] = static_cast<unsigned char>(second);
            row.out += 2;
            row.number = second;
            row.at += length;
            row.count -= 2;
        }
        while (row.count > 0 && end - row.at >= 4 && take_cell()) {
        }
    }
    return {row.at, row.number, count - row.count};
}

void next_plane_cells(CellCursor& cursor, std::int32_t& value, std::uint32_t count, unsigned char* out,
                      std::size_t stride, PlaneRepairs& repairs, std::uint32_t line, std::uint32_t taken) {
    CellCursor at = cursor;
    std::int32_t number = value;
    const char* windows_from = cursor.at + kWindowLookBehind;
    const std::uint32_t total = count;
    out += std::size_t{taken} * stride;
    count -= taken;
    // The cell about to be taken, counted from 1.
    const auto cell_number = [&] { return total - count + 1; };
    while (count > 0) {
        if (at.at == at.end) {
            // The token is used up: every cell left keeps the last value (a
            // short row, or a file's single row token repeated for every row).
            repairs.note(Repair::ShortRow, line, cell_number());
            if (stride == 1) {
                std::memset(out, static_cast<unsigned char>(number), count);
            } else {
                for (; count > 0; --count, out += stride) *out = static_cast<unsigned char>(number);
            }
            break;
        }
        if (at.at >= windows_from && at.readable_end - at.at >= kWindowBytes) {
            RowProgress row{at.at, number, count, out};
            if (take_clean_windows(row, at.end, at.readable_end, stride)) {
                at.at = row.at;
                number = row.number;
                count = row.count;
                out = row.out;
                if (count == 0 || at.readable_end - at.at < kWindowBytes) continue;
                // A window not in quiltpart's form: its cells one by one.
                const char* window_end = at.at + std::min(kWindowBytes, at.end - at.at);
                while (count > 0 && at.at < window_end) {
                    if (const Repair repair = next_cell(at, number); repair != Repair::None) {
                        repairs.note(repair, line, cell_number());
                    }
                    *out = static_cast<unsigned char>(number);
                    out += stride;
                    --count;
                }
                continue;
            }
        }
        if (const Repair repair = next_cell(at, number); repair != Repair::None) {
            repairs.note(repair, line, cell_number());
        }
        *out = static_cast<unsigned char>(number);  // the value modulo 256
        out += stride;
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

// ---------------------------------------------------------------------------
// x86 kernels (x86_simd.h): a window of 64 bytes classified and its cells
// taken at once, with SSE2 (every x86-64) or AVX2 (asked at run time).
// ---------------------------------------------------------------------------
namespace {

#ifdef QUILT_X86_SSE2
// A window is 64 bytes of a row token, classified at once: bit k of `commas`
// is set when byte k is a comma, bit k of `others` when it is neither a
// comma nor a digit, and `comma_count` is the count of commas. Classifying
// also stores, for every byte that ends a cell, the cell's number modulo
// 256 (see classify_window).
struct CellWindow {
    std::uint64_t commas = 0;
    std::uint64_t others = 0;
    // Bit k set when byte k is a digit ending a number above 255 (if it
    // ends a cell): such a window is taken cell by cell, where the repair is
    // noted. Set at other bytes too; only digits count.
    std::uint64_t above_255 = 0;
    std::uint32_t comma_count = 0;

    // Only the first `bytes` bytes (1 to 63) are the token's: the commas
    // after them end no cell of its. What the other masks say of those bytes
    // never counts, as take_window looks only up to the last comma.
    void end_at(std::ptrdiff_t bytes) {
        commas &= (std::uint64_t{1} << bytes) - 1;
        comma_count = static_cast<std::uint32_t>(std::popcount(commas));
    }
    // For a window not in quiltpart's form as a whole: the bytes before the
    // first that is neither a digit nor a comma (where a token ends, most
    // often) may still be. False when that byte is the first.
    bool end_at_first_other() {
        const int first_other = std::countr_zero(others);
        if (first_other == 0 || first_other == 64) return false;
        end_at(first_other);
        return true;
    }
};

// The 16 bytes of `part` moved up by one byte, the last byte of `before`
// (the part before it) coming in at byte 0.
inline __m128i after_byte_of(__m128i part, __m128i before) {
    return _mm_or_si128(_mm_slli_si128(part, 1), _mm_srli_si128(before, 15));
}

// Ten times every byte, modulo 256 (8x + 2x by additions: SSE2 has no byte
// multiply, and a 16-bit shift would carry bits into the next byte).
inline __m128i times_ten(__m128i x) {
    const __m128i twice = _mm_add_epi8(x, x);
    const __m128i four = _mm_add_epi8(twice, twice);
    return _mm_add_epi8(_mm_add_epi8(four, four), twice);
}

// Where a cell whose digits before its last make `leading` (0 to 99) and
// whose last digit is `units` spells more than 255: leading above 25, or
// 25 with units above 5, that is leading + (units > 5) above 25. All
// bytes are below 128, so the signed comparisons serve.
inline __m128i above_255(__m128i leading, __m128i units) {
    const __m128i units_above_5 = _mm_cmpgt_epi8(units, _mm_set1_epi8(5));  // -1 or 0
    return _mm_cmpgt_epi8(_mm_sub_epi8(leading, units_above_5), _mm_set1_epi8(25));
}

// The cell bytes: values[k], for every byte k of a window of quiltpart's
// form that is the last digit of its cell, is the cell's number modulo 256
// (what the bitmap gets); other bytes get values of no use. With d the digit
// values (0 for commas), the last two digits of the run ending at byte k are
// d[k] + 10 d[k-1], cut to 0 at a comma, and the whole cell of up to three
// digits d[k] + 10 (that at byte k-1). The byte before the window is the
// comma that ends the cell before it, so it comes in as 0.
CellWindow classify_window(const char* at, unsigned char* values) {
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    CellWindow window;
    std::uint64_t digits = 0;
    __m128i comma_counts = _mm_setzero_si128();  // per byte position, 0 to 4
    __m128i digits_before = _mm_setzero_si128();
    __m128i pairs_before = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
        const __m128i less_zero = _mm_sub_epi8(bytes, zero);  // a digit gives 0..9, unsigned
        const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(less_zero, nine), less_zero);
        const __m128i is_comma = _mm_cmpeq_epi8(bytes, comma);
        comma_counts = _mm_sub_epi8(comma_counts, is_comma);  // is_comma is -1 or 0
        window.commas |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(is_comma))} << (16 * part);
        digits |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(is_digit))} << (16 * part);

        const __m128i part_digits = _mm_and_si128(less_zero, is_digit);
        const __m128i pairs =
            _mm_and_si128(_mm_add_epi8(part_digits, times_ten(after_byte_of(part_digits, digits_before))), is_digit);
        const __m128i leading = after_byte_of(pairs, pairs_before);
        const __m128i cells = _mm_add_epi8(part_digits, times_ten(leading));
        _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * part), cells);
        window.above_255 |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(above_255(leading, part_digits)))}
                            << (16 * part);
        digits_before = part_digits;
        pairs_before = pairs;
    }
    window.others = ~(window.commas | digits);
    // A popcount instruction is not baseline x86-64, and the library's
    // fallback is a function call: the commas are counted with SSE2.
    const __m128i sums = _mm_sad_epu8(comma_counts, _mm_setzero_si128());  // two sums of 8 bytes
    window.comma_count =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return window;
}

#ifdef QUILT_X86_AVX2
// classify_window for AVX2, 32 bytes at a time. The bytes one and two
// before each byte are loaded rather than shifted in (AVX2 shifts bytes only
// within 16-byte lanes): kWindowLookBehind.
QUILT_AVX2_TARGET inline __m256i digit_values_avx2(__m256i bytes, __m256i& is_digit) {
    const __m256i less_zero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(less_zero, _mm256_set1_epi8(9)), less_zero);
    return _mm256_and_si256(less_zero, is_digit);
}

QUILT_AVX2_TARGET inline __m256i times_ten_avx2(__m256i x) {
    const __m256i twice = _mm256_add_epi8(x, x);
    const __m256i four = _mm256_add_epi8(twice, twice);
    return _mm256_add_epi8(_mm256_add_epi8(four, four), twice);
}

QUILT_AVX2_TARGET CellWindow classify_window_avx2(const char* at, unsigned char* values) {
    CellWindow window;
    std::uint64_t digits = 0;
    for (int half = 0; half < 2; ++half) {
        const char* p = at + 32 * half;
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i is_digit;
        __m256i is_digit_before;
        __m256i is_digit_two_before;
        const __m256i here = digit_values_avx2(bytes, is_digit);
        const __m256i before =
            digit_values_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1)), is_digit_before);
        const __m256i two_before =
            digit_values_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2)), is_digit_two_before);
        // The last two digits of the run ending one byte before, 0 when
        // that byte is a comma; then the cell ending here.
        const __m256i pairs_before =
            _mm256_and_si256(_mm256_add_epi8(before, times_ten_avx2(two_before)), is_digit_before);
        const __m256i cells = _mm256_add_epi8(here, times_ten_avx2(pairs_before));
        _mm256_store_si256(reinterpret_cast<__m256i*>(values + 32 * half), cells);
        // As above_255.
        const __m256i units_above_5 = _mm256_cmpgt_epi8(here, _mm256_set1_epi8(5));
        const __m256i above = _mm256_cmpgt_epi8(_mm256_sub_epi8(pairs_before, units_above_5), _mm256_set1_epi8(25));
        window.above_255 |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(above))} << (32 * half);
        const auto comma_bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(','))));
        window.commas |= std::uint64_t{comma_bits} << (32 * half);
        digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(is_digit))} << (32 * half);
    }
    window.others = ~(window.commas | digits);
    window.comma_count = static_cast<std::uint32_t>(__builtin_popcountll(window.commas));
    return window;
}

#endif

// The lowest `count` bits set in `bits`, the others cleared.
std::uint64_t lowest_bits(std::uint64_t bits, std::uint32_t count) {
    std::uint64_t kept = 0;
    for (; count > 0 && bits != 0; --count) {
        kept |= bits & (0 - bits);
        bits &= bits - 1;
    }
    return kept;
}


#ifdef QUILT_X86_AVX2
// For every 8-bit mask, the positions of its set bits in ascending order:
// the byte shuffle that packs the bytes those bits mark to the front, for
// the low (0) or high (1) 8 bytes of a 16-byte part.
struct PackShuffles {
    unsigned char index[2][256][8];
};
constexpr PackShuffles make_pack_shuffles() {
    PackShuffles shuffles{};
    for (int high = 0; high < 2; ++high) {
        for (int mask = 0; mask < 256; ++mask) {
            int next = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if ((mask >> bit & 1) != 0) shuffles.index[high][mask][next++] = static_cast<unsigned char>(8 * high + bit);
            }
        }
    }
    return shuffles;
}
constexpr PackShuffles kPackShuffles = make_pack_shuffles();

// Stores the cell bytes that `cell_ends` marks, in order, from `out` on, 8
// window bytes at a time by a shuffle in place of a loop over the cells
// (a window holds up to 32 cells, and the loop's cost per cell was most of
// the parse). Each step stores 8 bytes whatever the count it keeps, so up to
// 8 bytes after the last cell are overwritten: the caller sees to room.
QUILT_AVX2_TARGET inline unsigned char* pack_cell_values(std::uint64_t cell_ends, const unsigned char* values,
                                                         unsigned char* out) {
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(values + 16 * part));
        for (int high = 0; high < 2; ++high) {
            const auto mask = static_cast<unsigned>(cell_ends >> (16 * part + 8 * high)) & 0xFFu;
            const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackShuffles.index[high][mask]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
            out += __builtin_popcount(mask);
        }
    }
    return out;
}
#endif

// Takes a classified window whole, up to its last comma, when every cell in
// it is quiltpart's form: 1 to 3 digits and a comma. That is, no byte but
// digits and commas, no comma at its start or right after another (an empty
// cell), no four digits in a row, no number above 255. Its cells then need
// no test of their own.
// False, and nothing taken, when the window is not in that form.
// kPacked (AVX2 builds): values in a row of their own (stride 1) are stored
// by pack_cell_values while 8 cells or more are left after the window.
template <bool kPacked>
QUILT_ALWAYS_INLINE bool take_window(RowProgress& row, std::size_t stride, const CellWindow& window,
                                     const unsigned char* values) {
    if (window.commas == 0) return false;
    const int last_comma = 63 - std::countl_zero(window.commas);
    const std::uint64_t span = ~std::uint64_t{0} >> (63 - last_comma);
    const std::uint64_t digits = ~window.commas & span;
    const std::uint64_t faults = (window.others & span) | (window.commas & ((window.commas << 1) | 1)) |
                                 (digits & (digits >> 1) & (digits >> 2) & (digits >> 3)) |
                                 (digits & window.above_255);
    if (faults != 0) return false;
    // Near the end of the row a window can hold more cells than are left.
    std::uint64_t commas = window.commas;
    std::uint32_t taken = window.comma_count;
    if (taken > row.count) {
        commas = lowest_bits(commas, row.count);
        taken = row.count;
    }
    const auto final_comma = static_cast<unsigned>(63 - std::countl_zero(commas));
    // Bit k set when byte k is the last digit of a cell: the byte before
    // each comma (the fault test rules out a comma at byte 0).
    std::uint64_t cell_ends = commas >> 1;
    unsigned char* out = row.out;
#ifdef QUILT_X86_AVX2
    if (kPacked && stride == 1 && row.count - taken >= 8) {
        out = pack_cell_values(cell_ends, values, out);
        cell_ends = 0;
    }
#endif
    while (cell_ends != 0) {
        // The mask only tells GCC that the index stays inside the window (the
        // scan never meets an empty mask, and a bit index is below 64 anyway).
        *out = values[static_cast<unsigned>(std::countr_zero(cell_ends)) & (kWindowBytes - 1)];
        out += stride;
        cell_ends &= cell_ends - 1;
    }
    row.count -= taken;
    row.out = out;
    row.at += final_comma + 1;  // row.number is set once the windows stop (number_of_last_cell)
    return true;
}

// The whole number of the last cell the windows took, for the cells after
// it: the 1 to 3 digits before the comma at after[-1], back to the comma
// before them. Every cell a window takes starts just after a comma and
// kWindowLookBehind bytes or more into the token, so the four bytes read
// are the token's.
inline std::int32_t number_of_last_cell(const char* after) {
    std::uint32_t word;  // byte 3 is the comma; x86 is little-endian
    std::memcpy(&word, after - 4, sizeof word);
    unsigned digits = 3;
    if (after[-4] == ',') digits = 2;
    if (after[-3] == ',') digits = 1;
    return number_of_digits(word >> (8 * (3 - digits)), digits);  // the cell's first digit in byte 0
}

// Takes windows while they are in quiltpart's form (take_clean_windows).
// The caller sees to kWindowLookBehind.
void take_windows(RowProgress& progress, const char* end, const char* readable_end, std::size_t stride) {
    RowProgress row = progress;
    alignas(32) unsigned char values[kWindowBytes];
    while (row.count > 0 && row.at < end && readable_end - row.at >= kWindowBytes) {
        CellWindow window = classify_window(row.at, values);
        if (end - row.at < kWindowBytes) window.end_at(end - row.at);
        if (take_window<false>(row, stride, window, values)) continue;
        // Its cells before the first byte of another kind: a row's last
        // cells before the token's end, with no window of their own.
        if (window.end_at_first_other()) take_window<false>(row, stride, window, values);
        break;
    }
    if (row.at != progress.at) row.number = number_of_last_cell(row.at);
    progress = row;
}

#ifdef QUILT_X86_AVX2
// take_windows with the AVX2 classifier: a function of its own, so that the
// classifier, compiled for AVX2, is inlined into a caller that is too.
QUILT_AVX2_TARGET void take_windows_avx2(RowProgress& progress, const char* end, const char* readable_end,
                                         std::size_t stride) {
    RowProgress row = progress;
    alignas(32) unsigned char values[kWindowBytes];
    while (row.count > 0 && row.at < end && readable_end - row.at >= kWindowBytes) {
        CellWindow window = classify_window_avx2(row.at, values);
        if (end - row.at < kWindowBytes) window.end_at(end - row.at);
        if (take_window<true>(row, stride, window, values)) continue;
        if (window.end_at_first_other()) take_window<true>(row, stride, window, values);
        break;
    }
    if (row.at != progress.at) row.number = number_of_last_cell(row.at);
    progress = row;
}
#endif
#endif

bool take_clean_windows(RowProgress& row, const char* end, const char* readable_end, std::size_t stride) {
#if defined(QUILT_X86_AVX2)
    if (processor_has_avx2()) {
        take_windows_avx2(row, end, readable_end, stride);
    } else {
        take_windows(row, end, readable_end, stride);
    }
    return true;
#elif defined(QUILT_X86_SSE2)
    take_windows(row, end, readable_end, stride);
    return true;
#else
    (void)row, (void)end, (void)readable_end, (void)stride;
    return false;
#endif
}

}  // namespace
