// pixel_weave.h - a bitmap row's pixel bytes from three rows of channel values.
#pragma once
#include <cstdint>

// pixels[3x], [3x + 1] and [3x + 2] get blue[x], green[x] and red[x], for
// every x below width: the pixel bytes of a stored bitmap row, woven by the
// run's kernels (kernels.h): 16 pixels at a time with SSSE3 or NEON.
void weave_pixels(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                  std::uint32_t width, unsigned char* pixels);
