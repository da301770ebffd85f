/*
 * Hands the weave to the kernel set that kernels() gives this run.
 */
#include "pixel_weave.h"

#include "kernels.h"

void weave_pixels(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                  std::uint32_t width, unsigned char* pixels) {
    kernels().weave_pixels(blue, green, red, width, pixels);
}
