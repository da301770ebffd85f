// kernels.h - the inner loops that are written once per processor, and the
// set of them a run takes.
//
// Four jobs spend most of a run in one loop each: the scan for a token's end
// (plane_tokens.cpp), the cells of a row in quiltpart's form (plane_cells.cpp),
// the text of a row's cells (plane_writer.cpp) and a bitmap row woven from
// three channel rows (pixel_weave.cpp). Those loops are the kernels. A
// KernelSet holds one of each for one kind of processor; the jobs call them
// through kernels(), once per token, row, run of cells or window of bytes,
// never once per cell, and know nothing else of processors.
//
// Every entry of every set does exactly what the plain set's entry does (the
// tests hold each set to it); a set differs only in how fast it is. The sets
// of a build (kernel_sets.cpp):
//   x86-64:  avx512, avx2, ssse3, sse2, plain
//   aarch64: neon, plain
//   others, and builds with QUILT_NO_SIMD: plain
// A run takes the first that its processor can run, unless QUILT_KERNELS
// names another (choose_kernels).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A row's cells being taken: the next cell's first byte, the number of the
// cell before it, the cells still to take (at least 1) and where the next
// value goes.
struct CellRun {
    const char* at;
    std::int32_t number;
    std::uint32_t count;
    unsigned char* out;
};

// The next free byte of each of the three plane files' buffers.
using ChannelOutputs = std::array<char*, 3>;

// How far the clean-cell entry reads before run.at: the cell bytes of a
// window are worked out from the bytes before them. The caller starts it
// only this far or further into a token.
inline constexpr std::ptrdiff_t kCellLookBehind = 3;
// The bytes a window spans: the clean-cell entry is started only where this
// many can be read, and a caller that takes cells one by one after it takes
// a window's worth before it starts the entry again.
inline constexpr std::ptrdiff_t kCellWindowBytes = 64;
// How far beyond the text of its cells (4 bytes a cell at most) the row
// formatter may store: bytes that the caller never commits.
inline constexpr std::size_t kFormatSlack = 64;
// The most pixels a row formatter takes in one step (the avx512 set's 64):
// a caller that gives it room for as many cells lets every set take whole
// steps.
inline constexpr std::size_t kFormatWidestStep = 64;

struct KernelSet {
    const char* name;
    // Whether the running processor has every instruction the set uses.
    bool (*runs_here)();

    // The first byte in [at, end) that ends a token (a separator or 0x1A:
    // plane_tokens.h), or end.
    const unsigned char* (*find_token_end)(const unsigned char* at, const unsigned char* end);

    // Takes cells in quiltpart's form (1 to 3 digits and a comma, at most
    // 255) from run.at while they are: each value stored at run.out, run
    // moved on past the cell, run.number the last one's. run.at is the
    // start of a cell after a comma, kCellLookBehind bytes or more into the
    // token. Takes only cells whose comma lies before `end`, at most
    // run.count of them; reads nothing at or after `readable_end` nor more
    // than kCellLookBehind bytes before run.at; stops at a cell in another
    // form or before it (a window's start): the caller takes the rest. Up
    // to 8 bytes past the last value stored may be written while more than
    // 8 cells of run.count are left.
    void (*take_clean_cells)(CellRun& run, const char* end, const char* readable_end);

    // The text of `count` cells, pixel k's three bytes giving cell k of
    // each channel: its value and a comma, at out[channel] on, each
    // out[channel] moved past its text. Bytes up to kFormatSlack past the
    // end of a channel's text may be written too.
    void (*format_cells)(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out);

    // pixels[3x], [3x + 1], [3x + 2] = blue[x], green[x], red[x] for x below width.
    void (*weave_pixels)(const unsigned char* blue, const unsigned char* green, const unsigned char* red,
                         std::uint32_t width, unsigned char* pixels);
};

// Every set of this build, best first; the plain set is the last.
std::span<const KernelSet> kernel_sets();

// The set the jobs call: the best that runs here, until choose_kernels or
// use_kernels picks another. Chosen before main starts, so that a call is
// one load of a pointer that no thread writes once the run is under way.
const KernelSet& kernels();

// The set named by the environment variable QUILT_KERNELS, for a run to
// start with (each program's main, first thing). Unset or empty: the best
// that runs here.
enum class KernelChoice { Chosen, UnknownName, CannotRunHere };
KernelChoice choose_kernels();
// The value of QUILT_KERNELS as choose_kernels read it, and the names of
// the sets that are known to this build or that run here (", " between
// them), for the text that refuses a name.
std::string_view asked_kernels_name();
std::string kernel_set_names(bool only_runnable);

// Makes `set` the one kernels() gives: for tests, before any thread that
// calls a kernel starts.
void use_kernels(const KernelSet& set);
