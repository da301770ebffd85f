// helper_threads.h - whether an image is big enough for the threads that
// work beside a run's main one.
//
// Starting and ending a thread costs tens of microseconds and the first
// pages of its stack; an image of a few thousand pixels is converted in less
// time than that. Such a run does all its work in the main thread: every
// helper has a form without its thread, to the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image_formats.h"
#include "os.h"

// 64 KiB of pixels: 148 x 148 is the smallest square image that has them,
// 21846 x 1 the narrowest single row (147 x 147 and 21845 x 1 fall short).
inline constexpr std::uint64_t kHelperThreadPixelBytes = 64 * 1024;

inline bool image_needs_helper_threads(const RowGeometry& geometry) {
    return 3 * std::uint64_t{geometry.yoko0} * geometry.tate0 >= kHelperThreadPixelBytes;
}

// quiltpart's workers (plane_formatters.h). Each reads, formats and writes
// its own blocks of rows: text written from the core that made it costs the
// kernel's copy a third of what text made on another core does. The main
// thread only follows the rows read and sleeps in between, so the workers
// take the processors: three on four or more (two left the run 5-15 %
// slower), two on two or three (three there, 20-30 % slower; the main
// thread formatting with a read-ahead and a writer thread, 20-30 % slower
// too). On one processor a worker's hand-offs cost more than they save, and
// the main thread runs each block's step itself, as for a small image: on
// 4096 x 4096 that took 13 % less time than the main thread formatting
// beside a read-ahead and a writer thread.
inline constexpr std::size_t kBlockWorkers = 3;
inline constexpr std::size_t kBlockWorkersOnTwo = 2;

inline std::size_t part_block_workers(const RowGeometry& geometry, unsigned processors) {
    if (!image_needs_helper_threads(geometry) || processors < 2) return 0;
    return processors >= 4 ? kBlockWorkers : kBlockWorkersOnTwo;
}

// quiltjoin's work is in its plane files' text, which can be far longer
// than a small image needs (a row token of 300 MB): a plane file of 128 KiB
// or more (quiltpart writes that much for no fewer than 32768 cells, at most
// four bytes a cell: 96 KiB of pixels), or one whose size cannot be known (a
// pipe), is worth the threads too.
inline constexpr std::uint64_t kHelperThreadPlaneTextBytes = 128 * 1024;

inline bool plane_text_needs_helper_threads(os::Handle plane) {
    std::uint64_t size = 0;
    return !os::size_of_regular_file(plane, size) || size >= kHelperThreadPlaneTextBytes;
}
