// pixel_weave.h - a bitmap row's pixel bytes from three rows of channel values.
#pragma once
#include <cstdint>

// pixels[3x], [3x + 1] and [3x + 2] get blue[x], green[x] and red[x], for
// every x below width: the pixel bytes of a stored bitmap row. Where the
// processor has SSSE3 (any x86-64 since about 2006, asked at run time) 16
// pixels are woven at a time; the plain loop does the rest and serves
// everywhere else. The build option QUILT_NO_SIMD picks the plain loop.
void weave_pixels(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                  std::uint32_t width, unsigned char* pixels);
