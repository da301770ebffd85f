// The scan for a token's end, for aarch64: 16 bytes a step with Advanced
// SIMD. A step whose bytes are all above 0x20 holds no token end; of the
// others only the bytes at most 0x20 are looked at one by one.
#include <arm_neon.h>

#include <bit>
#include <cstdint>

#include "kernel_entries.h"
#include "plane_token_ends.h"

namespace neon_kernels {

const unsigned char* find_token_end(const unsigned char* at, const unsigned char* end) {
    const uint8x16_t space = vdupq_n_u8(0x20);
    while (end - at >= 16) {
        const uint8x16_t low = vcleq_u8(vld1q_u8(at), space);
        // Four bits a byte, from the top bit of each byte's half of a
        // 16-bit lane (NEON has no byte mask of its own).
        std::uint64_t marks = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(low), 4)), 0);
        for (marks &= 0x8888888888888888u; marks != 0; marks &= marks - 1) {
            const unsigned char* byte = at + std::countr_zero(marks) / 4;
            if (ends_token(*byte)) return byte;
        }
        at += 16;
    }
    return find_token_end_bytewise(at, end);
}

}  // namespace neon_kernels
