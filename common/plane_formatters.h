// plane_formatters.h - quiltpart's rows: read from the source, formatted
// into the three plane files and written, a block of rows at a time, by
// workers that take the blocks in turn, or by the caller where it has none.
//
// quiltpart writes about 3.5 bytes of text per byte it reads. Moving that
// text into the system's file cache costs about twice what making it does,
// and bytes that one core wrote and another reads cross the cores' caches
// once more. So the block step does all of a block's work on one core: it
// reads the block of rows from the source into memory of its own, formats
// all three channels into text blocks of its own and writes them itself. No
// pixel and no text crosses a core, and no thread reads ahead for another.
// The workers take the blocks one after another: block n is read by worker
// n % workers, after block n - 1 has been read (the source is read forward,
// so a pipe works as a file does), and each file's blocks are written in
// the rows' order, a block's turn coming when the block before it is
// written. While one worker reads, the others format or write, and the
// files' write calls run side by side. The caller only follows the rows
// read, for its progress text and for a source that ends early, and sleeps
// in between.
//
// With no worker (a small image, one processor, or none could be started:
// worker_thread.h), the caller runs the same step itself, with the one
// block of rows and texts there is, when it asks for a row past those read,
// as a pool without a thread runs its job in its caller. Each block's text
// is then written before the next block is read. Either way the bytes are
// the same, and each file's first failed write is latched in the one place
// (its later blocks are dropped), which ends every wait for rows: the
// caller sees it with failed() once the block that failed is written, with
// workers a block or two later (each worker holds one block of rows).
//
// The only lines of memory that two threads share are the hand-off's
// counters (cache_line.h), changed under one lock and waited for on a
// condition variable per waiter. (Not std::atomic's wait: where the system
// has no futex-like wait, as on Windows with MinGW-w64's GCC 12 runtime,
// that library's wait can miss a wake-up, and a run then sleeps for ever.)
// Blocks are large (192 KiB of pixels, or the image's rows where it has
// fewer) because each hand-off may put a thread to sleep and wake another,
// which on a virtual machine costs tens of microseconds: blocks of 96 KiB
// made the run 20 % slower. The memory is fixed when the run starts: for
// each worker (or the caller) a block of rows and a block of text per file,
// sized for a block's rows at the image's width.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "bitmap_source.h"
#include "cache_line.h"
#include "os.h"
#include "plane_writer.h"
#include "worker_thread.h"

// The pixels of one block of rows: about 3.5 times as much text, 224 KiB
// a file, so that each write call moves nearly as much as an OutputFile's
// (io_block.h). At least one row, whatever the width.
inline constexpr std::size_t kBlockPixelBytes = 192 * 1024;

// Each file is written in whole spans of this size from its start (but for
// its last bytes): the system moves writes that start and end on such
// boundaries of the file into its cache faster than writes that start and
// end inside its pages. Runs of 4096 x 4096 took 3-10 % less time and CPU
// on one, two and four processors than with one write per block of text,
// 8192 x 8192 and 16384 x 4096 2-11 %. Each file's text past its last
// boundary is carried, in a span of its own, to the next block's write.
inline constexpr std::size_t kPlaneWriteAlignment = 64 * 1024;

class PlaneFormatters {
public:
    // For the rows of `source`, prepared (prepare_rows) and not yet read,
    // by up to `workers` workers (0: the caller runs each step). Takes all
    // its memory here (throws std::bad_alloc as new does).
    PlaneFormatters(BitmapSource& source, std::size_t workers);
    PlaneFormatters(const PlaneFormatters&) = delete;
    PlaneFormatters& operator=(const PlaneFormatters&) = delete;
    ~PlaneFormatters() { end_threads(); }

    // The files (blue, green, red), before the first line.
    void take(std::size_t plane, os::Handle handle);
    // The size line of every file; before the first row.
    void write_size_lines(std::uint16_t yoko0, std::uint16_t tate0);
    // Row `row_number` (1 = the bottom row; rows in order, 1 to tate0):
    // Ok once it is read, and then formatted and written with its block,
    // or once a write has failed (failed() says where; the row may then be
    // unread); else why the source has no such row (Ended or Failed,
    // BitmapSource::row_in), every row before it being written all the
    // same. The source is first read at the first call: a pipe is read
    // only once the plane files exist.
    SourceRead next_row(std::uint32_t row_number);

    bool failed(std::size_t plane) const { return planes_[plane].failed.load(std::memory_order_acquire); }
    // Waits until every block read so far is written; no row is read after
    // it. False once any write has failed.
    bool flush();
    // Closes a file once flushed; false when its close or any of its writes failed.
    bool close(std::size_t plane);
    // Ends the workers (once; later calls do nothing). After a flush they
    // have nothing left to do.
    void end_threads();

    // How many workers started (at most the number asked for).
    std::size_t workers() const { return worker_count_; }

private:
    static constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};
    // A worker's block of rows and its text (the caller's, with no
    // worker). Aligned so that no two workers' blocks share a line.
    struct alignas(kCacheLineSpan) Formatter {
        BitmapSource::RowBlock rows;
        std::array<PlaneTextBlock, 3> text;
        // Under hand_off_mutex_: whether the worker is to return once it
        // has no block, which it waits for, with its read turn, on `turn_changed`.
        alignas(kCacheLineSpan) bool ending = false;
        std::condition_variable turn_changed;
        // Its thread waits for pipes that may send nothing more: at an early
        // exit it is left to end with the process (worker_thread.h).
        alignas(kCacheLineSpan) WorkerThread worker;
    };
    // A file's hand-off: the blocks of it written (or dropped), which gives
    // the next block its turn (under hand_off_mutex_, waited for on
    // `written_changed` by that block's worker and by a caller that
    // flushes); and its first failure, on a line of its own (written once,
    // read at every row).
    struct alignas(kCacheLineSpan) PlaneState {
        std::uint64_t written = 0;
        std::condition_variable written_changed;
        // The file's text past its last kPlaneWriteAlignment boundary, not
        // yet written: touched only in the file's write turn, and by the
        // caller once it has flushed.
        IoBlock<char> carry;
        std::size_t carried = 0;
        alignas(kCacheLineSpan) std::atomic<bool> failed{false};
    };
    // The source's hand-off, under hand_off_mutex_: the block whose read
    // may start (kNoBlock while none may: before the first row is asked
    // for, during a read, after the last block or a block that came short,
    // and once the caller flushes); the blocks read, and in them the whole
    // rows, from row 1 on; why the row after them is missing, once a block
    // came short. The caller waits for rows on `rows_changed`.
    struct alignas(kCacheLineSpan) Reads {
        std::uint64_t turn = kNoBlock;
        bool opened = false;
        bool stopped = false;
        std::uint64_t blocks = 0;
        std::uint32_t rows = 0;
        SourceRead end = SourceRead::Ok;
        std::condition_variable rows_changed;
    };

    void start_workers(std::size_t workers);
    // The formatter whose step takes block `block`.
    Formatter& formatter_of(std::uint64_t block);
    // A worker's body: the block step for each block whose read turn is its.
    void run(std::size_t index);
    // Gives the pages of a formatter's blocks their memory (os.h).
    void commit_memory(std::size_t index);
    // The block step: reads block `block` into the formatter's rows, formats
    // its three texts and writes each file's text in its turn. The read turn
    // is the caller's.
    void run_block(Formatter& formatter, std::uint64_t block);
    // Reads block `block` into the formatter's rows and hands the read turn
    // on; `whole`: the rows that came whole. False where the caller has
    // flushed since the read began: the block is dropped.
    bool read_block(Formatter& formatter, std::uint64_t block, std::uint32_t& whole);
    // Formats a block's first `rows` rows into the formatter's text.
    void format_rows(Formatter& formatter, std::uint32_t rows) const;
    // Writes a file's text block up to the file's last boundary (with the
    // text carried to it before), unless the file has failed, carries the
    // rest, then empties the block.
    void write_text(PlaneTextBlock& text, std::size_t plane);
    // Writes the text a file carries, unless the file has failed.
    void write_carried(std::size_t plane);
    // Writes `size` bytes to a file, unless the file has failed; latches its failure.
    void write_bytes(std::size_t plane, const char* bytes, std::size_t size);
    // Under hand_off_mutex_: whether a wait for row `row_number` is over.
    bool row_settled(std::uint32_t row_number) const;

    BitmapSource& source_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t rows_per_block_ = 0;
    std::array<os::Handle, 3> handles_{os::kNoHandle, os::kNoHandle, os::kNoHandle};
    // Taken a few times a block, by each worker: never while a worker reads,
    // formats or writes.
    alignas(kCacheLineSpan) std::mutex hand_off_mutex_;
    Reads reads_;
    std::array<PlaneState, 3> planes_;
    // One formatter a worker, or one for the caller where none started. A
    // vector, whose pointer is its memory's start: a run ends through
    // exit(), and memory checkers take memory behind an array new's
    // cookie for memory possibly lost.
    std::vector<Formatter> formatters_;
    std::size_t worker_count_ = 0;
    // The caller's own: the rows it has seen read.
    alignas(kCacheLineSpan) std::uint32_t rows_seen_ = 0;
};
