// The clean-cell windows for x86-64: a window of 64 bytes classified at once
// with SSE2 (16 bytes a step), with AVX2 (32), whose set also packs the
// values by a byte shuffle, or with AVX-512 (the whole window in one
// register, its masks straight from the opmask registers), which packs them
// by a byte compress and has a window loop of its own.
#include <bit>
#include <cstdint>

#include "kernel_entries.h"
#include "plane_cell_windows.h"
#include "x86_targets.h"

namespace {

// The 16 bytes of `part` moved up by one byte, the last byte of `before`
// (the part before it) coming in at byte 0.
QUILT_ALWAYS_INLINE __m128i after_byte_of(__m128i part, __m128i before) {
    return _mm_or_si128(_mm_slli_si128(part, 1), _mm_srli_si128(before, 15));
}

// Ten times every byte, modulo 256 (8x + 2x by additions: SSE2 has no byte
// multiply, and a 16-bit shift would carry bits into the next byte).
QUILT_ALWAYS_INLINE __m128i times_ten(__m128i x) {
    const __m128i twice = _mm_add_epi8(x, x);
    const __m128i four = _mm_add_epi8(twice, twice);
    return _mm_add_epi8(_mm_add_epi8(four, four), twice);
}

// Where a cell whose digits before its last make `leading` (0 to 99) and
// whose last digit is `units` spells more than 255: leading above 25, or
// 25 with units above 5, that is leading + (units > 5) above 25. All
// bytes are below 128, so the signed comparisons serve.
QUILT_ALWAYS_INLINE __m128i above_255(__m128i leading, __m128i units) {
    const __m128i units_above_5 = _mm_cmpgt_epi8(units, _mm_set1_epi8(5));  // -1 or 0
    return _mm_cmpgt_epi8(_mm_sub_epi8(leading, units_above_5), _mm_set1_epi8(25));
}

// The window's masks and cell bytes (CellWindow), 16 bytes at a time. With d the digit
// values (0 for commas), the last two digits of the run ending at byte k are
// d[k] + 10 d[k-1], cut to 0 at a comma, and the whole cell of up to three
// digits d[k] + 10 (that at byte k-1). The byte before the window is the
// comma that ends the cell before it, so it comes in as 0.
QUILT_ALWAYS_INLINE CellWindow classify_window(const char* at, unsigned char* values) {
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

// classify_window for AVX2, 32 bytes at a time. The bytes one and two
// before each byte are loaded rather than shifted in (AVX2 shifts bytes only
// within 16-byte lanes): kCellLookBehind.
QUILT_AVX2_TARGET QUILT_ALWAYS_INLINE __m256i digit_values_avx2(__m256i bytes, __m256i& is_digit) {
    const __m256i less_zero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(less_zero, _mm256_set1_epi8(9)), less_zero);
    return _mm256_and_si256(less_zero, is_digit);
}

QUILT_AVX2_TARGET QUILT_ALWAYS_INLINE __m256i times_ten_avx2(__m256i x) {
    const __m256i twice = _mm256_add_epi8(x, x);
    const __m256i four = _mm256_add_epi8(twice, twice);
    return _mm256_add_epi8(_mm256_add_epi8(four, four), twice);
}

QUILT_AVX2_TARGET inline CellWindow classify_window_avx2(const char* at, unsigned char* values) {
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

// Stores the cell bytes that `cell_ends` marks, in order, from `out` on, 8
// window bytes at a time by a shuffle (kPackShuffles).
QUILT_AVX2_TARGET inline unsigned char* pack_cell_values(std::uint64_t cell_ends,
                                                                      const unsigned char* values, unsigned char* out) {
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

// The AVX-512 windows do without the shared loop: they follow each other
// at a fixed 64 bytes, not each from the comma after the last cell of the
// one before, so that no window waits for the one before it to be taken
// (from comma to comma, each window's start was known only once the one
// before had been classified, and the parse waited on that chain). A window
// may then start inside a cell: every test of a byte looks at the bytes up
// to 3 before it, loaded with it (kCellLookBehind), and a cell's value is
// worked out at its comma. The masks are the opmask registers' own.
struct WideWindow {
    std::uint64_t commas;
    // Bit k set where byte k is not of a cell in quiltpart's form: neither
    // a digit nor a comma, a fourth digit in a row, a comma with no digit
    // before it (an empty cell), a comma after a number above 255.
    std::uint64_t faults;
    // Byte k: the number of the cell that the comma at byte k ends, modulo
    // 256 (other bytes get values of no use).
    __m512i cells;
};

// The digit value of each byte from p on, and where they are digits.
QUILT_AVX512_TARGET QUILT_ALWAYS_INLINE __m512i digit_values_avx512(const char* p, __mmask64& is_digit) {
    const __m512i less_zero = _mm512_sub_epi8(_mm512_loadu_si512(p), _mm512_set1_epi8('0'));
    is_digit = _mm512_cmplt_epu8_mask(less_zero, _mm512_set1_epi8(10));
    return less_zero;
}

QUILT_AVX512_TARGET QUILT_ALWAYS_INLINE __m512i times_ten_avx512(__m512i x) {
    const __m512i twice = _mm512_add_epi8(x, x);
    const __m512i four = _mm512_add_epi8(twice, twice);
    return _mm512_add_epi8(_mm512_add_epi8(four, four), twice);
}

QUILT_AVX512_TARGET QUILT_ALWAYS_INLINE WideWindow classify_wide_window(const char* at) {
    // [j]: the byte j before each byte of the window.
    __mmask64 digit[4];
    __m512i value[4];
    for (int j = 0; j < 4; ++j) value[j] = digit_values_avx512(at - j, digit[j]);
    const __m512i third = _mm512_maskz_mov_epi8(digit[3], value[3]);
    // The number that ends one byte before each byte: its last two digits
    // before that (0 where the byte two before is no digit), then all three.
    const __m512i leading = _mm512_maskz_add_epi8(digit[2], value[2], times_ten_avx512(third));
    WideWindow window;
    window.cells = _mm512_maskz_add_epi8(digit[1], value[1], times_ten_avx512(leading));
    window.commas = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at), _mm512_set1_epi8(','));
    // As above_255: leading above 25, or 25 with units above 5.
    const __mmask64 above_255 =
        _mm512_cmpgt_epu8_mask(leading, _mm512_set1_epi8(25)) |
        _mm512_mask_cmpeq_epi8_mask(_mm512_cmpgt_epu8_mask(value[1], _mm512_set1_epi8(5)), leading,
                                    _mm512_set1_epi8(25));
    window.faults = ~(window.commas | digit[0]) | (digit[0] & digit[1] & digit[2] & digit[3]) |
                    (window.commas & (~digit[1] | above_255));
    return window;
}

}  // namespace

namespace x86_kernels {

// Takes every cell of a window before its first fault, whose comma is
// before `end`, up to run.count; stops after a window that has a fault or
// reaches `end`. The values are packed by one byte compress and stored by a
// store of exactly their bytes.
QUILT_AVX512_TARGET QUILT_FLATTEN void take_clean_cells_avx512(CellRun& run, const char* end,
                                                               const char* readable_end) {
    const char* at = run.at;
    const char* after_last_cell = nullptr;
    unsigned char* out = run.out;
    std::uint32_t count = run.count;
    while (count > 0 && at < end && readable_end - at >= kCellWindowBytes) {
        const WideWindow window = classify_wide_window(at);
        const std::ptrdiff_t own = end - at;  // the token's bytes in the window, if fewer than 64
        const std::uint64_t in_token = own >= 64 ? ~std::uint64_t{0} : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(own));
        const std::uint64_t faults = window.faults & in_token;
        std::uint64_t taken = window.commas & in_token & (faults - 1) & ~faults;  // the commas before the first fault
        auto cells = static_cast<std::uint32_t>(__builtin_popcountll(taken));
        bool last = faults != 0 || own <= 64;
        if (cells >= count) {
            taken = _pdep_u64(_bzhi_u64(~std::uint64_t{0}, count), taken);  // the lowest `count` of them
            cells = count;
            last = true;
        }
        _mm512_mask_storeu_epi8(out, _bzhi_u64(~std::uint64_t{0}, cells), _mm512_maskz_compress_epi8(taken, window.cells));
        out += cells;
        count -= cells;
        if (taken != 0) after_last_cell = at + (64 - std::countl_zero(taken));
        if (last) break;
        at += kCellWindowBytes;
    }
    if (after_last_cell != nullptr) {
        run.at = after_last_cell;
        run.number = number_of_last_cell(after_last_cell);
    }
    run.out = out;
    run.count = count;
}

QUILT_FLATTEN void take_clean_cells_sse2(CellRun& run, const char* end, const char* readable_end) {
    take_windows<classify_window, nullptr>(run, end, readable_end);
}

QUILT_AVX2_TARGET QUILT_FLATTEN void take_clean_cells_avx2(CellRun& run, const char* end, const char* readable_end) {
    take_windows<classify_window_avx2, pack_cell_values>(run, end, readable_end);
}

}  // namespace x86_kernels
