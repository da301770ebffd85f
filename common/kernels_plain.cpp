// The plain kernels: standard C++ for any processor, and the definition
// that every other set's kernels are held to.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cell_texts.h"
#include "kernel_entries.h"
#include "plane_cell_forms.h"
#include "plane_cell_windows.h"
#include "plane_cell_words.h"
#include "plane_token_ends.h"

namespace plain_kernels {

// 8 bytes at a time as one word (SWAR): a byte of the word is below 0x21
// when subtracting 0x21 from it borrows, which sets its high bit where the
// byte's own high bit was clear. A borrow runs only from a byte that is
// below 0x21 into the bytes above it, so a word without a flag holds no
// token end, and one with a flag is looked at byte by byte.
const unsigned char* find_token_end(const unsigned char* at, const unsigned char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if (((word - 0x21 * kOnes) & ~word & 0x80 * kOnes) != 0) {
            for (int i = 0; i < 8; ++i) {
                if (ends_token(at[i])) return at + i;
            }
        }
        at += 8;
    }
    return find_token_end_bytewise(at, end);
}

// Windows of 64 bytes at a fixed stride from run.at, then, where fewer
// than 64 bytes can be read, two cells a step while 8 bytes of the token are
// left and one while 4 are (plane_cell_forms.h). A window is told 8 bytes at
// a time as one word (plane_cell_words.h): where its bytes are not digits.
// Each of those ends a cell, which is then worked out at that byte, not one
// after another from the cell before: from cell to cell, the place of each
// waited on the length of the one before, and that chain of steps was the
// parse's limit.
void take_clean_cells(CellRun& run, const char* end, const char* readable_end) {
    const char* window = run.at;
    const char* next_cell = run.at;
    unsigned char* out = run.out;
    std::uint32_t count = run.count;
    // What the window before ends in, for the tests that look back at most
    // 3 bytes: run.at comes right after a comma.
    std::uint64_t ends_before = std::uint64_t{1} << 63;
    std::uint64_t ends = readable_end - window >= kCellWindowBytes ? non_digits_of_window(window) : 0;
    bool stopped = false;
    while (count > 0 && window < end && readable_end - window >= kCellWindowBytes) {
        const std::uint64_t in_digits = ~ends;
        const std::uint64_t digits_before = ~ends_before;
        // Where the form breaks off whatever the bytes that end cells are:
        // two such bytes in a row (an empty cell), a fourth digit in a row.
        const std::uint64_t empty_cells = ends & ((ends << 1) | (ends_before >> 63));
        const std::uint64_t fourth_digits = in_digits & ((in_digits << 1) | (digits_before >> 63)) &
                                            ((in_digits << 2) | (digits_before >> 62)) &
                                            ((in_digits << 3) | (digits_before >> 61));
        std::uint64_t faults = empty_cells | fourth_digits;
        const std::ptrdiff_t own = end - window;  // the token's bytes in the window, if fewer than 64
        const std::uint64_t in_token = own >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << own) - 1;
        faults &= in_token;
        std::uint64_t cell_ends = ends & in_token & (faults - 1) & ~faults;
        if (count < kCellWindowBytes / 2) cell_ends = lowest_bits(cell_ends, count);  // a window holds 32 cells at most
        stopped = faults != 0 || own <= kCellWindowBytes;
        // The next window is told before this one's cells are taken, so that
        // its steps need not wait behind theirs (nor start again after the
        // mispredicted end of their loop).
        const bool more = !stopped && readable_end - window >= 2 * kCellWindowBytes;
        const std::uint64_t next_ends = more ? non_digits_of_window(window + kCellWindowBytes) : 0;
        const unsigned char* const window_out = out;
        while (cell_ends != 0) {
            const char* const cell_end = window + static_cast<unsigned>(std::countr_zero(cell_ends));
            // Byte 3 zero where the cell ends in a comma.
            const std::uint32_t word = word_of_bytes<std::uint32_t>(cell_end - 3) ^ 0x2C303030u;
            // 1 to 3 digits, as the tests above leave no other count; the
            // byte after them must be a comma, and the number at most 255.
            const std::uint32_t digits = digits_of_cell(word, static_cast<unsigned>(cell_end - next_cell));
            const std::uint32_t value = cell_low_byte(digits);
            if (word > 0x00FFFFFFu || spells_above_255(digits)) {
                stopped = true;  // another form, or a repair: left to the caller
                break;
            }
            *out++ = static_cast<unsigned char>(value);
            next_cell = cell_end + 1;
            cell_ends &= cell_ends - 1;
        }
        count -= static_cast<std::uint32_t>(out - window_out);
        if (stopped || count == 0) break;
        ends_before = ends;
        ends = next_ends;
        window += kCellWindowBytes;
    }
    CellRun row{next_cell, out != run.out ? out[-1] : run.number, count, out};
    if (!stopped) {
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
        while (row.count > 0 && end - row.at >= 4) {
            std::int32_t number;
            const unsigned length = quiltpart_cell(row.at, number);
            if (length == 0 || number > 255) break;
            *row.out++ = static_cast<unsigned char>(number);
            row.number = number;
            row.at += length;
            --row.count;
        }
    }
    run = row;
}

void format_cells(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out) {
    // In locals: a store through a char pointer may change anything, so
    // pointers kept in `out` would be reloaded after every cell.
    ChannelOutputs ends = out;
    for (std::uint32_t done = 0; done < count; ++done, pixel += 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            // Four bytes whatever the length: the digits, then commas.
            const CellText& cell = kCellTexts[pixel[i]];
            std::memcpy(ends[i], cell.text, 4);
            ends[i] += cell.digits + 1;
        }
    }
    out = ends;
}

void weave_pixels(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                  std::uint32_t width, unsigned char* pixels) {
    for (std::uint32_t x = 0; x < width; ++x) {
        pixels[3 * std::size_t{x}] = blue[x];
        pixels[3 * std::size_t{x} + 1] = green[x];
        pixels[3 * std::size_t{x} + 2] = red[x];
    }
}

}  // namespace plain_kernels
