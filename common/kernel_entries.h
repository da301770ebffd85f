// kernel_entries.h - the kernels each target's files define, for the table
// of sets in kernel_sets.cpp. A job never calls these: it calls kernels().
//
// The plain forms (kernels_plain.cpp) are built everywhere; the x86 ones
// (the *_x86.cpp files) on x86-64 and the NEON ones (*_neon.cpp) on aarch64,
// as CMake picks them (common/CMakeLists.txt). A set may take an entry of a
// lesser set where it has nothing better (the sse2 set formats as plain).
#pragma once
#include <cstdint>

#include "kernels.h"

namespace plain_kernels {
const unsigned char* find_token_end(const unsigned char* at, const unsigned char* end);
void take_clean_cells(CellRun& run, const char* end, const char* readable_end);
void format_cells(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out);
void weave_pixels(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                  std::uint32_t width, unsigned char* pixels);
}  // namespace plain_kernels

namespace x86_kernels {
const unsigned char* find_token_end_sse2(const unsigned char* at, const unsigned char* end);
const unsigned char* find_token_end_avx2(const unsigned char* at, const unsigned char* end);
const unsigned char* find_token_end_avx512(const unsigned char* at, const unsigned char* end);
void take_clean_cells_sse2(CellRun& run, const char* end, const char* readable_end);
void take_clean_cells_avx2(CellRun& run, const char* end, const char* readable_end);
void take_clean_cells_avx512(CellRun& run, const char* end, const char* readable_end);
void format_cells_ssse3(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out);
void format_cells_avx2(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out);
void format_cells_avx512(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out);
void weave_pixels_ssse3(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                        std::uint32_t width, unsigned char* pixels);
void weave_pixels_avx512(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                         std::uint32_t width, unsigned char* pixels);
}  // namespace x86_kernels

namespace neon_kernels {
const unsigned char* find_token_end(const unsigned char* at, const unsigned char* end);
void take_clean_cells(CellRun& run, const char* end, const char* readable_end);
void format_cells(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out);
void weave_pixels(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                  std::uint32_t width, unsigned char* pixels);
}  // namespace neon_kernels
