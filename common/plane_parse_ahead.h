// plane_parse_ahead.h - one plane file's rows, parsed ahead in a thread of their own.
//
// quiltjoin's time goes into parsing the rows of text, and the three plane
// files parse independently of one another: each is parsed in a thread of
// its own, a few rows ahead of the thread that puts the bitmap rows
// together, so that two processors share the work. The values are exactly
// those of parsing in the order of the rows: one thread parses a file's
// rows in order (plane_rows.h). Where no thread can be started (a limit on
// threads or on memory), the rows are parsed by the caller as it asks for
// them, to the same values. A failed read of the file reaches the caller at
// the row that met it. The thread's start and end: worker_thread.h.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "cache_line.h"
#include "io_block.h"
#include "plane_rows.h"
#include "plane_tokens.h"
#include "worker_thread.h"

class PlaneParseAhead {
public:
    // Takes over `reader`, placed after its size token, and parses `rows`
    // row tokens into rows of `width` channel values (a byte per pixel):
    // in a thread of its own, or in the caller's rows_ahead (as when no
    // thread can be started).
    PlaneParseAhead(PlaneTokenReader reader, std::uint32_t width, std::uint32_t rows,
                    Threading threading = Threading::InAThread);
    PlaneParseAhead(const PlaneParseAhead&) = delete;
    PlaneParseAhead& operator=(const PlaneParseAhead&) = delete;
    // Stops the thread where it is and waits for it (once; later calls do
    // nothing).
    void end_thread() { worker_.stop(); }
    ~PlaneParseAhead() { end_thread(); }

    // The rows parsed and not yet taken, from the next one on, as far as
    // they lie one after another in memory: `count` of them, at least 1 and
    // at most `most` (itself at least 1), row k's `width` values at
    // rows + k * width. Waits until the next row is parsed. ReadFailed, and
    // no row, where a read of the file failed at the next row: the file has
    // no more rows to give. The rows stay valid until the next call;
    // take_rows tells how many of them are done with (each row once: at
    // most `rows` in all).
    enum class RowsAhead { Parsed, ReadFailed };
    struct RowRun {
        RowsAhead status;
        const unsigned char* rows;  // null when the read failed
        std::uint32_t count;        // 0 when the read failed
    };
    RowRun rows_ahead(std::uint32_t most);
    void take_rows(std::uint32_t count) {
        rows_taken_ += count;
        row_in_slot_ += count;
    }

    // Once every row is taken: what the file's rows repaired, the data lines
    // after the last row counted in (PlaneRows::count_rest, here in the
    // caller: it never waits for a pipe). Waits for the thread to end.
    const PlaneRepairs& repairs();

private:
    void ask_to_stop();  // the thread stops at its next slot
    void run();

    // The rows pass through a ring of slots, each some rows long.
    static constexpr std::size_t kSlotCount = 8;
    static constexpr std::size_t kSlotBytes = 64 * 1024;

    // Fixed once made, and read by both threads. The members after them are
    // in three groups, each on cache lines of its own (cache_line.h): the
    // hand-off, which both threads write; the parsing thread's place in the
    // file, which it writes at every row; the reading side's place, which
    // the caller writes at every row.
    const std::uint32_t width_;
    const std::uint32_t rows_;
    const std::uint32_t rows_per_slot_;
    const std::size_t slot_bytes_;  // of a slot's rows, rounded up to whole lines: no line in two slots
    IoBlock<unsigned char> slots_;
    bool parse_on_demand_ = false;  // no thread could be started

    alignas(kCacheLineSpan) std::mutex mutex_;
    std::condition_variable slot_filled_;
    std::condition_variable slot_freed_;
    std::uint64_t filled_slots_ = 0;  // slots parsed so far; under mutex_
    std::uint64_t freed_slots_ = 0;   // slots taken and done with; under mutex_
    bool stopping_ = false;           // under mutex_
    std::uint32_t readable_rows_;     // rows before a failed read (rows_ when none); under mutex_

    // The file and what it carries from row to row: the parsing thread's
    // own, or the caller's when there is no such thread.
    alignas(kCacheLineSpan) PlaneRows file_rows_;

    // The reading side's own place: the slot it reads and its next row there.
    alignas(kCacheLineSpan) std::uint64_t reading_slot_ = 0;
    std::uint32_t row_in_slot_ = 0;
    std::uint32_t rows_taken_ = 0;
    std::uint32_t readable_rows_seen_;  // readable_rows_ as of the reading slot
    bool row_parsed_ = false;           // without a thread: the next row is parsed, not yet taken
    bool rest_counted_ = false;         // count_rest done, and the file closed

    // Started last and so ended first, before what it works on is gone. It
    // may be blocked reading a pipe that sends nothing more.
    WorkerThread worker_;
};
