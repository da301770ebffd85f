// The row formatter for aarch64: 16 pixels a step with Advanced SIMD, in the
// way of the x86 kernel (plane_writer_x86.cpp): each value becomes the four
// bytes [hundreds][tens][units][','], and each group of four cells is packed
// to its length, the leading zeros dropped, by a table lookup of 16 bytes
// (cell_text_groups.h). A group's whole 16 bytes are stored and the output
// moves on by the packed length, so a store ends within 4 bytes per cell of
// the run up to the group's last cell: within the room the run was given.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cell_text_groups.h"
#include "kernel_entries.h"

namespace {

inline char* store_group(uint8x16_t cells, unsigned key, char* out) {
    const uint8x16_t packed = vqtbl1q_u8(cells, vld1q_u8(kPackTable.shuffle[key]));  // 0x80 gives 0
    vst1q_u8(reinterpret_cast<unsigned char*>(out), packed);
    return out + kPackTable.length[key];
}

// One channel's 16 values as text: the cells, each ended by a comma.
inline char* format_sixteen(uint8x16_t values, char* out) {
    // The groups' keys (cell_text_groups.h): each cell's bit, summed over
    // its group of four by two pairwise additions.
    const uint8x16_t bit_of_cell = {1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8};
    const uint8x16_t key_bits = vorrq_u8(vandq_u8(vcgeq_u8(values, vdupq_n_u8(10)), bit_of_cell),
                                         vandq_u8(vcgeq_u8(values, vdupq_n_u8(100)), vshlq_n_u8(bit_of_cell, 4)));
    const uint8x16_t pairs = vpaddq_u8(key_bits, key_bits);
    const std::uint32_t keys = vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(pairs, pairs)), 0);

    // In 16-bit lanes x: hundreds = x * 41 >> 12 and tens = x * 205 >> 11
    // (x / 100 and x / 10, exact for x < 256), then the three digits.
    uint8x16_t digit[3];  // hundreds, tens, units
    uint8x8_t halves[3][2];
    for (int half = 0; half < 2; ++half) {
        const uint16x8_t x = vmovl_u8(half == 0 ? vget_low_u8(values) : vget_high_u8(values));
        const uint16x8_t hundreds = vshrq_n_u16(vmulq_n_u16(x, 41), 12);
        const uint16x8_t tens = vshrq_n_u16(vmulq_n_u16(x, 205), 11);
        halves[0][half] = vmovn_u16(hundreds);
        halves[1][half] = vmovn_u16(vmlsq_n_u16(tens, hundreds, 10));
        halves[2][half] = vmovn_u16(vmlsq_n_u16(x, tens, 10));
    }
    const uint8x16_t zero = vdupq_n_u8('0');
    for (int i = 0; i < 3; ++i) digit[i] = vaddq_u8(vcombine_u8(halves[i][0], halves[i][1]), zero);
    const uint8x16_t comma = vdupq_n_u8(',');
    // [hundreds tens] and [units ','] byte pairs, then the pairs of pairs:
    // the cells' four bytes each, four cells a vector.
    const uint16x8_t front[2] = {vreinterpretq_u16_u8(vzip1q_u8(digit[0], digit[1])),
                                 vreinterpretq_u16_u8(vzip2q_u8(digit[0], digit[1]))};
    const uint16x8_t back[2] = {vreinterpretq_u16_u8(vzip1q_u8(digit[2], comma)),
                                vreinterpretq_u16_u8(vzip2q_u8(digit[2], comma))};
    for (int half = 0; half < 2; ++half) {
        const unsigned low_key = keys >> (16 * half) & 0xFFu;
        const unsigned high_key = keys >> (16 * half + 8) & 0xFFu;
        out = store_group(vreinterpretq_u8_u16(vzip1q_u16(front[half], back[half])), low_key, out);
        out = store_group(vreinterpretq_u8_u16(vzip2q_u16(front[half], back[half])), high_key, out);
    }
    return out;
}

inline void format_pixels(const unsigned char* pixel, ChannelOutputs& out) {
    const uint8x16x3_t channels = vld3q_u8(pixel);
    for (std::size_t i = 0; i < 3; ++i) out[i] = format_sixteen(channels.val[i], out[i]);
}

}  // namespace

namespace neon_kernels {

void format_cells(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out) {
    // In locals: a store through a char pointer may change anything, so
    // pointers kept in `out` would be reloaded after every group.
    ChannelOutputs ends = out;
    std::uint32_t done = 0;
    for (; count - done >= 16; done += 16, pixel += 48) format_pixels(pixel, ends);
    if (done == count) {
        out = ends;
        return;
    }
    // The last cells (fewer than 16) as one step of 16: the pixels beyond
    // them read as zeros, whose cells ("0,") take 2 bytes each, so the
    // output moves back by theirs. The stores stay within 64 bytes of the
    // tail's start: within the formatter's slack.
    unsigned char pixels[48] = {};
    std::memcpy(pixels, pixel, 3 * std::size_t{count - done});
    format_pixels(pixels, ends);
    for (char*& end : ends) end -= 2 * (16 - (count - done));
    out = ends;
}

}  // namespace neon_kernels
