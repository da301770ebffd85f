// Weaving three rows of channel values into a bitmap row's pixel bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixel_weave.h"
#include "every_kernel_set.h"

class WeavePixels : public EveryKernelSet {};

TEST_P(WeavePixels, EveryWidthAroundTheSixteenPixelSteps) {
    // Widths below, at and between multiples of 16 take the wide step, the
    // plain loop or both; bytes past the row must stay untouched.
    for (std::uint32_t width = 0; width <= 70; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::vector<unsigned char> blue(width), green(width), red(width);
        for (std::uint32_t x = 0; x < width; ++x) {
            blue[x] = static_cast<unsigned char>(x * 7 + 1);
            green[x] = static_cast<unsigned char>(x * 13 + 100);
            red[x] = static_cast<unsigned char>(255 - x * 3);
        }
        std::vector<unsigned char> expected(3 * width + 8, 0xEE);
        for (std::uint32_t x = 0; x < width; ++x) {
            expected[3 * x] = blue[x];
            expected[3 * x + 1] = green[x];
            expected[3 * x + 2] = red[x];
        }
        std::vector<unsigned char> pixels(3 * width + 8, 0xEE);
        weave_pixels(blue.data(), green.data(), red.data(), width, pixels.data());
        EXPECT_EQ(pixels, expected);
    }
}

INSTANTIATE_FOR_EVERY_KERNEL_SET(WeavePixels);
