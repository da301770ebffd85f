// The pixel weave for aarch64: 16 pixels a step, by Advanced SIMD's store
// of three interleaved vectors.
#include <arm_neon.h>

#include <cstddef>

#include "kernel_entries.h"

namespace neon_kernels {

void weave_pixels(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                  std::uint32_t width, unsigned char* pixels) {
    std::uint32_t x = 0;
    for (; width - x >= 16; x += 16) {
        const uint8x16x3_t channels = {{vld1q_u8(blue + x), vld1q_u8(green + x), vld1q_u8(red + x)}};
        vst3q_u8(pixels + 3 * std::size_t{x}, channels);
    }
    // The pixels after the last whole step.
    plain_kernels::weave_pixels(blue + x, green + x, red + x, width - x, pixels + 3 * std::size_t{x});
}

}  // namespace neon_kernels
