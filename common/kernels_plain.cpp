// The plain kernels: standard C++ for any processor, and the definition
// that every other set's kernels are held to.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel_entries.h"
#include "plane_cell_forms.h"
#include "plane_token_ends.h"
#include "plane_writer.h"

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

// Two cells a step while 8 bytes of the token are left, then one while 4
// are (plane_cell_forms.h).
void take_clean_cells(CellRun& run, const char* end, const char* readable_end) {
    (void)readable_end;  // every byte read lies before `end`
    CellRun row = run;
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
    run = row;
}

void format_cells(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out) {
    // In locals: a store through a char pointer may change anything, so
    // pointers kept in `out` would be reloaded after every cell.
    ChannelOutputs ends = out;
    for (std::uint32_t done = 0; done < count; ++done, pixel += 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            // Four bytes whatever the length: the digits, then commas.
            const plane_writer_detail::CellText& cell = plane_writer_detail::kCellTexts[pixel[i]];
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
