// The clean-cell windows for aarch64: a window of 64 bytes classified 16
// bytes a step with Advanced SIMD, in the way of the SSE2 classifier
// (plane_cells_x86.cpp), and its values packed by a table lookup.
#include <arm_neon.h>

#include <cstdint>

#include "kernel_entries.h"
#include "plane_cell_windows.h"

namespace {

// The 64 bits of four vectors of 0xFF or 0 bytes, byte k of the first at bit
// k (NEON has no byte mask of its own): each byte weighed by its bit within
// its half, then three pairwise additions.
inline std::uint64_t bits_of(const uint8x16_t (&parts)[4]) {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t low = vpaddq_u8(vandq_u8(parts[0], weights), vandq_u8(parts[1], weights));
    const uint8x16_t high = vpaddq_u8(vandq_u8(parts[2], weights), vandq_u8(parts[3], weights));
    const uint8x16_t both = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(both, both)), 0);
}

// The window's masks and cell bytes (CellWindow). With d the digit values
// (0 for commas), the last two digits of the run ending at byte k are
// d[k] + 10 d[k-1], cut to 0 at a comma, and the whole cell of up to three
// digits d[k] + 10 (that at byte k-1). The byte before the window is the
// comma that ends the cell before it, so it comes in as 0.
CellWindow classify_window(const char* at, unsigned char* values) {
    const uint8x16_t ten = vdupq_n_u8(10);
    uint8x16_t is_comma[4];
    uint8x16_t is_digit[4];
    uint8x16_t above[4];
    uint8x16_t digits_before = vdupq_n_u8(0);
    uint8x16_t pairs_before = vdupq_n_u8(0);
    for (int part = 0; part < 4; ++part) {
        const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const unsigned char*>(at) + 16 * part);
        const uint8x16_t less_zero = vsubq_u8(bytes, vdupq_n_u8('0'));
        is_digit[part] = vcltq_u8(less_zero, ten);
        is_comma[part] = vceqq_u8(bytes, vdupq_n_u8(','));
        const uint8x16_t part_digits = vandq_u8(less_zero, is_digit[part]);
        // Each byte's neighbour one before, the part before giving byte 0's.
        const uint8x16_t pairs =
            vandq_u8(vmlaq_u8(part_digits, vextq_u8(digits_before, part_digits, 15), ten), is_digit[part]);
        const uint8x16_t leading = vextq_u8(pairs_before, pairs, 15);
        vst1q_u8(values + 16 * part, vmlaq_u8(part_digits, leading, ten));
        // Above 255: leading above 25, or 25 with units above 5, that is
        // leading + (units > 5) above 25 (subtracting 0xFF adds one).
        above[part] = vcgtq_u8(vsubq_u8(leading, vcgtq_u8(part_digits, vdupq_n_u8(5))), vdupq_n_u8(25));
        digits_before = part_digits;
        pairs_before = pairs;
    }
    CellWindow window;
    window.commas = bits_of(is_comma);
    window.others = ~(window.commas | bits_of(is_digit));
    window.above_255 = bits_of(above);
    window.comma_count = static_cast<std::uint32_t>(std::popcount(window.commas));
    return window;
}

// Stores the cell bytes that `cell_ends` marks, in order, from `out` on, 8
// window bytes at a time by a table lookup (kPackShuffles).
inline unsigned char* pack_cell_values(std::uint64_t cell_ends, const unsigned char* values, unsigned char* out) {
    for (int part = 0; part < 4; ++part) {
        const uint8x16_t bytes = vld1q_u8(values + 16 * part);
        for (int high = 0; high < 2; ++high) {
            const auto mask = static_cast<unsigned>(cell_ends >> (16 * part + 8 * high)) & 0xFFu;
            vst1_u8(out, vqtbl1_u8(bytes, vld1_u8(kPackShuffles.index[high][mask])));
            out += std::popcount(mask);
        }
    }
    return out;
}

}  // namespace

namespace neon_kernels {

void take_clean_cells(CellRun& run, const char* end, const char* readable_end) {
    take_windows<classify_window, pack_cell_values>(run, end, readable_end);
}

}  // namespace neon_kernels
