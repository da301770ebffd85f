#include "plane_reader.h"

#include <bit>
#include <cstring>

// The token scan and the row form of the cell parse use SSE2, which every
// x86-64 processor has; elsewhere they are plain loops over the bytes.
// Defining QUILT_NO_SIMD (or QUILT_NO_AVX2, below) when building picks the
// plain (or the SSE2) form on this machine too, to test it.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUILT_NO_SIMD)
#include <emmintrin.h>
#define QUILT_SSE2 1
#endif
// Where the compiler can build single functions for newer processors (GCC
// and clang), the row form also has an AVX2 build of its window step, taken
// when the processor running it has AVX2 and BMI2: 32 bytes an instruction
// and three-operand forms cut the instructions per cell by about half.
#if defined(QUILT_SSE2) && defined(__GNUC__) && defined(__x86_64__) && !defined(QUILT_NO_AVX2)
#include <immintrin.h>

#include "processor_features.h"
#define QUILT_AVX2 1
#define QUILT_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define QUILT_ALWAYS_INLINE __attribute__((always_inline)) inline
#endif

namespace {

constexpr unsigned char kTextEnd = 0x1A;
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

constexpr bool is_separator(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }


// The first separator in [at, end), or end. Row tokens run to thousands of
// bytes, so with SSE2 they are scanned 16 bytes at a time (32 with AVX2):
// every separator is at most 0x20, and 16 bytes with none of those hold no
// separator. Only a block with such a byte is looked at byte by byte.
const unsigned char* find_separator_sse2(const unsigned char* at, const unsigned char* end) {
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

#ifdef QUILT_AVX2
QUILT_AVX2_TARGET const unsigned char* find_separator_avx2(const unsigned char* at, const unsigned char* end) {
    const __m256i space = _mm256_set1_epi8(0x20);
    while (end - at >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, space), bytes)) != 0) {
            for (int i = 0; i < 32; ++i) {
                if (is_separator(at[i])) return at + i;
            }
        }
        at += 32;
    }
    return find_separator_sse2(at, end);
}
#endif

const unsigned char* find_separator(const unsigned char* at, const unsigned char* end) {
#ifdef QUILT_AVX2
    if (processor_has_avx2()) return find_separator_avx2(at, end);
#endif
    return find_separator_sse2(at, end);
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
// comma nor a digit, and `comma_count` is the count of commas. Classifying
// also stores, for every byte that ends a cell, the cell's number modulo
// 256 (see classify_window).
struct CellWindow {
    std::uint64_t commas = 0;
    std::uint64_t others = 0;
    std::uint32_t comma_count = 0;
};
constexpr std::ptrdiff_t kWindowBytes = 64;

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
        const __m128i cells = _mm_add_epi8(part_digits, times_ten(after_byte_of(pairs, pairs_before)));
        _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * part), cells);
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

#ifdef QUILT_AVX2
// classify_window for AVX2, 32 bytes at a time. The bytes one and two
// before each byte are loaded rather than shifted in (AVX2 shifts bytes only
// within 16-byte lanes); the window starts at least 3 bytes into the token.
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
        const auto comma_bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(','))));
        window.commas |= std::uint64_t{comma_bits} << (32 * half);
        digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(is_digit))} << (32 * half);
    }
    window.others = ~(window.commas | digits);
    window.comma_count = static_cast<std::uint32_t>(__builtin_popcountll(window.commas));
    return window;
}

#else
#define QUILT_ALWAYS_INLINE inline
#endif

// The digits of a cell of 1 to 3 digits, read as the four bytes that end
// with its comma: byte 0 hundreds, byte 1 tens, byte 2 units, and the bytes
// before the cell (part of the one before it) masked off. A digit's low
// nibble is its value.
constexpr std::uint32_t kCellDigits[4] = {0, 0x0F0000u, 0x0F0F00u, 0x0F0F0Fu};

// The lowest `count` bits set in `bits`, the others cleared.
std::uint64_t lowest_bits(std::uint64_t bits, std::uint32_t count) {
    std::uint64_t kept = 0;
    for (; count > 0 && bits != 0; --count) {
        kept |= bits & (0 - bits);
        bits &= bits - 1;
    }
    return kept;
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

#ifdef QUILT_AVX2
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
// cell), no four digits in a row. Its cells then need no test of their own.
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
                                 (digits & (digits >> 1) & (digits >> 2) & (digits >> 3));
    if (faults != 0) return false;
    // Near the end of the row a window can hold more cells than are left.
    std::uint64_t commas = window.commas;
    std::uint32_t taken = window.comma_count;
    if (taken > row.count) {
        commas = lowest_bits(commas, row.count);
        taken = row.count;
    }
    const auto final_comma = static_cast<unsigned>(63 - std::countl_zero(commas));
    const std::uint64_t before_final = commas & ~(std::uint64_t{1} << final_comma);
    const auto final_start = before_final == 0 ? 0u : static_cast<unsigned>(64 - std::countl_zero(before_final));
    // Bit k set when byte k is the last digit of a cell: the byte before
    // each comma (the fault test rules out a comma at byte 0).
    std::uint64_t cell_ends = commas >> 1;
    unsigned char* out = row.out;
#ifdef QUILT_AVX2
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
    // The last cell's whole number, for the cells after it.
    std::uint32_t word;  // byte 3 is the comma; x86 is little-endian
    std::memcpy(&word, row.at + final_comma - 3, sizeof word);
    const std::uint32_t cell = word & kCellDigits[final_comma - final_start];
    row.number = static_cast<std::int32_t>((cell & 0xFFu) * 100 + ((cell >> 8) & 0xFFu) * 10 + (cell >> 16));
    row.at += final_comma + 1;
    return true;
}

// Takes windows while they are in quiltpart's form and a whole window is
// left before `end`; stops at the first that is not, or when the cells run
// out. Windows start at least 3 bytes into the token (take_window reads the
// 3 bytes before a window's last cell, classify_window_avx2 the 2 before it),
// which the caller sees to.
void take_windows(RowProgress& progress, const char* end, std::size_t stride) {
    RowProgress row = progress;
    alignas(32) unsigned char values[kWindowBytes];
    while (row.count > 0 && end - row.at >= kWindowBytes &&
           take_window<false>(row, stride, classify_window(row.at, values), values)) {
    }
    progress = row;
}

#ifdef QUILT_AVX2
QUILT_AVX2_TARGET void take_windows_avx2(RowProgress& progress, const char* end, std::size_t stride) {
    RowProgress row = progress;
    alignas(32) unsigned char values[kWindowBytes];
    while (row.count > 0 && end - row.at >= kWindowBytes &&
           take_window<true>(row, stride, classify_window_avx2(row.at, values), values)) {
    }
    progress = row;
}
#endif

}  // namespace
#endif

void next_plane_cells(CellCursor& cursor, std::int32_t& value, std::uint32_t count, unsigned char* out,
                      std::size_t stride) {
    CellCursor at = cursor;
    std::int32_t number = value;
#ifdef QUILT_SSE2
    // Windows read up to 3 bytes before their cells, so a window starts at
    // least 3 bytes after the first cursor.
    const char* readable_from = cursor.at + 3;
#ifdef QUILT_AVX2
    const bool avx2 = processor_has_avx2();
#endif
#endif
    while (count > 0) {
        if (at.at == at.end) {
            // The token is used up: every cell left keeps the last value (a
            // short row, or a file's single row token repeated for every row).
            if (stride == 1) {
                std::memset(out, static_cast<unsigned char>(number), count);
            } else {
                for (; count > 0; --count, out += stride) *out = static_cast<unsigned char>(number);
            }
            break;
        }
#ifdef QUILT_SSE2
        if (at.at >= readable_from && at.end - at.at >= kWindowBytes) {
            RowProgress row{at.at, number, count, out};
#ifdef QUILT_AVX2
            if (avx2) {
                take_windows_avx2(row, at.end, stride);
            } else {
                take_windows(row, at.end, stride);
            }
#else
            take_windows(row, at.end, stride);
#endif
            at.at = row.at;
            number = row.number;
            count = row.count;
            out = row.out;
            if (count == 0 || at.end - at.at < kWindowBytes) continue;
            // A window not in quiltpart's form: its cells one by one.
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
