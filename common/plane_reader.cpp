#include "plane_reader.h"

#include <bit>
#include <cstring>

// The token scan and the row form of the cell parse use SSE2, which every
// x86-64 processor has; elsewhere they are plain loops over the bytes.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILT_SSE2 1
#endif

namespace {

constexpr unsigned char kTextEnd = 0x1A;
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

constexpr bool is_separator(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// The first separator in [at, end), or end. Row tokens run to thousands of
// bytes, so with SSE2 they are scanned 16 bytes at a time: every separator
// is at most 0x20, and 16 bytes with none of those hold no separator. Only
// a block with such a byte is looked at byte by byte.
const unsigned char* find_separator(const unsigned char* at, const unsigned char* end) {
#ifdef QUILT_SSE2
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes)) != 0) {
            for (int i = 0; i < 16; ++i) {
                if (is_separator(at[i])) return at + i;
            }
        }
        at += 16;
    }
#endif
    while (at < end && !is_separator(*at)) ++at;
    return at;
}

// Parses an optional sign and at least one digit at `at`, wrapping in 32
// bits; moves `at` past them. False (and `at` unmoved) when there is no digit.
bool parse_wrapping_decimal(const char*& at, const char* end, std::uint32_t& number) {
    const char* p = at;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || static_cast<unsigned char>(*p) - unsigned{'0'} >= 10) return false;
    std::uint32_t magnitude = 0;
    while (p < end && static_cast<unsigned char>(*p) - unsigned{'0'} < 10) {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(*p++ - '0');
    }
    number = negative ? 0u - magnitude : magnitude;
    at = p;
    return true;
}

}  // namespace

bool PlaneReader::next_block() {
    // The block is about to be overwritten. The current token may lie in it
    // and must outlive it: a file whose tokens end here repeats it as its
    // last row. This copy happens at most once per block.
    if (!token_is_held_) {
        held_.assign(token_);
        token_is_held_ = true;
    }
    if (text_ended_ || !file_.refill()) {
        text_ended_ = true;
        return false;
    }
    at_ = file_.begin();
    end_ = file_.end();
    file_.consume(static_cast<std::size_t>(end_ - at_));
    if (const void* stop = std::memchr(at_, kTextEnd, static_cast<std::size_t>(end_ - at_))) {
        end_ = static_cast<const unsigned char*>(stop);
        text_ended_ = true;
    }
    return true;
}

bool next_plane_token(PlaneReader& reader) {
    if (reader.at_start_) {
        reader.at_start_ = false;
        // A first block shorter than the mark is a file shorter than it (or a
        // pipe that delivers bytes one at a time, which is not worth serving).
        if (reader.next_block() && reader.end_ - reader.at_ >= 3 &&
            std::memcmp(reader.at_, kByteOrderMark, sizeof kByteOrderMark) == 0) {
            reader.at_ += 3;
        }
    }
    // Skip separators, across blocks (next_block keeps the current token).
    for (;;) {
        while (reader.at_ < reader.end_ && is_separator(*reader.at_)) ++reader.at_;
        if (reader.at_ < reader.end_) break;
        if (!reader.next_block()) return false;
    }
    // A token follows: the current one is done with.
    const unsigned char* start = reader.at_;
    reader.at_ = find_separator(reader.at_, reader.end_);
    if (reader.at_ < reader.end_) {
        // The common case: the token ends inside this block.
        reader.token_ = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(reader.at_ - start));
        reader.token_is_held_ = false;
        return true;
    }
    // The token runs to the end of the block, perhaps beyond: gather it in
    // held_ (already marked held, so next_block copies nothing).
    reader.held_.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(reader.at_ - start));
    reader.token_is_held_ = true;
    while (reader.next_block()) {
        start = reader.at_;
        reader.at_ = find_separator(reader.at_, reader.end_);
        reader.held_.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(reader.at_ - start));
        if (reader.at_ < reader.end_) break;
    }
    return true;
}

bool read_plane_token(PlaneReader& reader, std::string& token) {
    if (!next_plane_token(reader)) return false;
    token.assign(reader.token());
    reader.token_ = {};
    reader.token_is_held_ = false;
    return true;
}

bool parse_plane_size(const std::string& token, PlaneSize& size) {
    const char* at = token.data();
    const char* end = at + token.size();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!parse_wrapping_decimal(at, end, width)) return false;
    if (at == end || *at++ != ',') return false;
    if (!parse_wrapping_decimal(at, end, height)) return false;
    size.yoko0 = static_cast<std::uint16_t>(width);
    size.tate0 = static_cast<std::uint16_t>(height);
    return true;
}

void next_plane_cell_general(CellCursor& cursor, std::int32_t& value) {
    const char* at = cursor.at;
    std::uint32_t number = 0;
    if (parse_wrapping_decimal(at, cursor.end, number)) value = static_cast<std::int32_t>(number);
    const void* comma = std::memchr(at, ',', static_cast<std::size_t>(cursor.end - at));
    cursor.at = comma == nullptr ? cursor.end : static_cast<const char*>(comma) + 1;
}

#ifdef QUILT_SSE2
namespace {

// A window is 64 bytes of a row token, classified at once: bit k of `commas`
// is set when byte k is a comma, bit k of `others` when it is neither a
// comma nor a digit.
struct CellWindow {
    std::uint64_t commas = 0;
    std::uint64_t others = 0;
};
constexpr std::ptrdiff_t kWindowBytes = 64;

CellWindow classify_window(const char* at) {
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    CellWindow window;
    std::uint64_t digits = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
        const __m128i less_zero = _mm_sub_epi8(bytes, zero);  // a digit gives 0..9, unsigned
        const auto comma_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
        const auto digit_bits = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(less_zero, nine), less_zero)));
        window.commas |= std::uint64_t{comma_bits} << (16 * part);
        digits |= std::uint64_t{digit_bits} << (16 * part);
    }
    window.others = ~(window.commas | digits);
    return window;
}

// The digits of a cell of 1 to 3 digits, read as the four bytes that end
// with its comma: byte 0 hundreds, byte 1 tens, byte 2 units, and the bytes
// before the cell (part of the one before it) masked off. A digit's low
// nibble is its value.
constexpr std::uint32_t kCellDigits[4] = {0, 0x0F0000u, 0x0F0F00u, 0x0F0F0Fu};

// hundreds + tens << 8 + units << 16, times 1 + 10 << 8 + 100 << 16, holds
// 100 * hundreds + 10 * tens + units from bit 16 up; the other products
// below bit 16 stay below it (at most 9 + 99 << 8), so bits 16..23 are
// exactly the number modulo 256, the byte the bitmap gets, whatever lands
// above them.
constexpr std::uint32_t kCellByteFactor = 1u + (10u << 8) + (100u << 16);

}  // namespace
#endif

void next_plane_cells(CellCursor& cursor, std::int32_t& value, std::uint32_t count, unsigned char* out,
                      std::size_t stride) {
    CellCursor at = cursor;
    std::int32_t number = value;
#ifdef QUILT_SSE2
    // Bytes before the cursor are read as part of a cell's four bytes, so a
    // window starts at least 3 bytes after the first cursor.
    const char* readable_from = cursor.at + 3;
#endif
    while (count > 0) {
#ifdef QUILT_SSE2
        // A window is taken whole, up to its last comma, when every cell in
        // it is quiltpart's form: 1 to 3 digits and a comma. That is, no
        // byte but digits and commas, no comma at its start or right after
        // another (an empty cell), no four digits in a row. Its cells then
        // need no test of their own.
        if (at.at >= readable_from && at.end - at.at >= kWindowBytes) {
            const CellWindow window = classify_window(at.at);
            if (window.commas != 0) {
                const int last_comma = 63 - std::countl_zero(window.commas);
                const std::uint64_t span = ~std::uint64_t{0} >> (63 - last_comma);
                const std::uint64_t digits = ~window.commas & span;
                const std::uint64_t faults = (window.others & span) | (window.commas & ((window.commas << 1) | 1)) |
                                             (digits & (digits >> 1) & (digits >> 2) & (digits >> 3));
                if (faults == 0) {
                    std::uint64_t commas = window.commas;
                    unsigned start = 0;
                    std::uint32_t cell = 0;
                    do {
                        const auto comma = static_cast<unsigned>(std::countr_zero(commas));
                        commas &= commas - 1;
                        const char* bytes = at.at + comma - 3;
                        std::uint32_t word;  // byte 3 is the comma; x86 is little-endian
                        std::memcpy(&word, bytes, sizeof word);
                        cell = word & kCellDigits[comma - start];
                        *out = static_cast<unsigned char>((cell * kCellByteFactor) >> 16);
                        out += stride;
                        start = comma + 1;
                    } while (--count > 0 && commas != 0);
                    number = static_cast<std::int32_t>((cell & 0xFFu) * 100 + ((cell >> 8) & 0xFFu) * 10 + (cell >> 16));
                    at.at += start;
                    continue;
                }
            }
            // Not quiltpart's form: the cells of this window one by one.
            const char* window_end = at.at + kWindowBytes;
            while (count > 0 && at.at < window_end) {
                next_plane_cell(at, number);
                *out = static_cast<unsigned char>(number);
                out += stride;
                --count;
            }
            continue;
        }
#endif
        next_plane_cell(at, number);
        *out = static_cast<unsigned char>(number);  // the value modulo 256
        out += stride;
        --count;
    }
    cursor = at;
    value = number;
}
