// plane_formatters.h - quiltpart's three plane files, formatted and written
// by threads that take blocks of rows in turn.
//
// quiltpart writes about 3.5 bytes of text per byte it reads. Moving that
// text into the system's file cache costs about twice what making it does,
// and a block of text made on one core and written from another is copied
// across the cores' caches once more inside the write call. So each thread
// here takes a whole block of rows (their pixels copied in by the caller),
// formats all three channels into blocks of its own and writes them itself:
// no text crosses a core. The blocks of the files are written in the rows'
// order, one thread after another: while one thread writes its green block,
// the other writes its blue one or formats; the files' write calls thus run
// side by side.
//
// A thread hands nothing back but its turn: the only lines of memory that
// two threads share are the hand-off's counters (cache_line.h), changed
// under one lock and waited for on a condition variable per waiter. (Not
// std::atomic's wait: where the system has no futex-like wait, as on
// Windows with MinGW-w64's GCC 12 runtime, that library's wait can miss a
// wake-up, and a run then sleeps for ever.) Blocks are large (192 KiB of
// pixels) because each hand-off may put a thread to sleep and wake another,
// which on a virtual machine costs tens of microseconds: blocks of 96 KiB
// made the run 20 % slower. The memory is fixed when the run starts: for
// each thread two blocks of pixels and a block of text per file, sized for
// a block's rows at the image's width.
//
// Without threads (a small image, fewer processors, or none could be
// started: worker_thread.h), the caller formats each row into three
// OutputFiles, whose write calls a BackgroundWriter makes, in its own thread
// where one is asked for; on two processors that beats formatting threads,
// which add hand-offs to the same CPU time. With fewer threads than asked,
// those that started take the blocks. Either way the bytes are the same.
// Each file's first failed write is latched, and its later blocks are
// dropped; the caller sees it with failed(), with threads a few blocks after
// the bytes that failed (each thread holds two blocks of rows at most).
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "cache_line.h"
#include "background_writer.h"
#include "io_block.h"
#include "output_file.h"
#include "os.h"
#include "plane_writer.h"
#include "worker_thread.h"

class PlaneFormatters {
public:
    // For rows of `width` pixels, in up to `threads` threads. With none
    // (or where none could start), the caller formats the rows, and the
    // write calls are made in a writer thread of their own as `write_calls`
    // says (background_writer.h). Takes all its memory here (throws
    // std::bad_alloc as new does).
    PlaneFormatters(std::uint32_t width, std::size_t threads, Threading write_calls);
    PlaneFormatters(const PlaneFormatters&) = delete;
    PlaneFormatters& operator=(const PlaneFormatters&) = delete;
    ~PlaneFormatters() { end_threads(); }

    // The files (blue, green, red), before the first line.
    void take(std::size_t plane, os::Handle handle);
    // The size line of every file; before the first row.
    void write_size_lines(std::uint16_t yoko0, std::uint16_t tate0);
    // One stored row, 3 * width bytes (blue, green, red per pixel), only
    // read (at width 0, `pixels` need not point anywhere).
    void add_row(const unsigned char* pixels);

    bool failed(std::size_t plane) const;
    // Writes out every row given so far, and waits until it is written;
    // false once any write has failed.
    bool flush();
    // Closes a file once flushed; false when its close or any of its writes failed.
    bool close(std::size_t plane);
    // Ends the threads once they have written every block handed over
    // (once; later calls do nothing). Rows not yet handed over are not.
    void end_threads();

private:
    static constexpr std::size_t kPixelSlots = 2;
    // A thread's block of rows and its text. Aligned so that no two threads'
    // blocks share a line.
    struct alignas(kCacheLineSpan) Formatter {
        // Two blocks of pixels: the caller fills one while the thread formats
        // the other. Block n of the thread's is in slot n % kPixelSlots.
        std::array<IoBlock<unsigned char>, kPixelSlots> pixels;
        std::array<std::uint32_t, kPixelSlots> rows{};  // set before `handed` is
        std::array<PlaneTextBlock, 3> text;
        // The hand-off, on lines of its own and under hand_off_mutex_: the
        // blocks handed to the thread (its n-th is the run's block
        // n * thread count + its index), and whether it is to return once
        // it has none, which the thread waits for on `work_changed`; and the
        // blocks whose pixels it has read, so that the caller may fill them
        // again, which the caller waits for on `pixels_freed`. The caller,
        // the only one to change `handed`, reads it without the lock.
        alignas(kCacheLineSpan) std::uint64_t handed = 0;
        bool ending = false;
        std::condition_variable work_changed;
        alignas(kCacheLineSpan) std::uint64_t pixels_read = 0;
        std::condition_variable pixels_freed;
        alignas(kCacheLineSpan) WorkerThread worker{WorkerThread::AtEarlyExit::Wait};
    };
    // A file's hand-off: the blocks of it written (or dropped), which gives
    // the next block its turn (under hand_off_mutex_, waited for on
    // `written_changed` by that block's thread and by a caller that
    // flushes); and its first failure, on a line of its own (written once,
    // read at every row).
    struct alignas(kCacheLineSpan) PlaneState {
        std::uint64_t written = 0;
        std::condition_variable written_changed;
        alignas(kCacheLineSpan) std::atomic<bool> failed{false};
    };

    void start_threads(std::size_t threads);
    void run(std::size_t index);
    // Formats a block's rows into the formatter's text.
    void format_rows(Formatter& formatter, std::size_t slot) const;
    // Writes a file's text block, unless the file has failed, then empties it.
    void write_text(PlaneTextBlock& text, std::size_t plane);
    // Waits until the formatter's pixels may be filled again.
    void wait_for_pixels(Formatter& formatter);
    // Hands over the block being filled.
    void hand_over();

    std::uint32_t width_;
    std::size_t row_bytes_;  // 3 * width
    std::uint32_t rows_per_block_ = 0;
    std::array<os::Handle, 3> handles_{os::kNoHandle, os::kNoHandle, os::kNoHandle};
    // Taken once or twice a block, by each thread: never while a thread
    // formats or writes.
    alignas(kCacheLineSpan) std::mutex hand_off_mutex_;
    std::array<PlaneState, 3> planes_;
    // A vector, whose pointer is its memory's start: a run ends through
    // exit(), and memory checkers take memory behind an array new's
    // cookie for memory possibly lost.
    std::vector<Formatter> formatters_;
    std::size_t thread_count_ = 0;
    // Without threads: the files, written as the caller formats, through
    // the writer (declared first, as it must outlive them).
    BackgroundWriter writer_;
    std::array<OutputFile, 3> files_;
    // The caller's own: the formatter whose pixels it fills, and how many
    // rows are in them; the blocks handed over.
    std::size_t filling_ = 0;
    std::uint32_t filled_rows_ = 0;
    std::uint64_t handed_blocks_ = 0;
};
