// background_writer.h - the write calls of output files, in a thread of their own.
//
// quiltpart writes about 3.5 bytes of text per byte it reads, and moving
// that text into the system's file cache costs about as much time as making
// it. With the write calls in a thread of their own, the two run side by
// side on two processors. How a file hands its blocks over, and what it does
// with a writer that has no thread: OutputFile (output_file.h).
//
// Each file has a lane: its blocks are written in the order handed over,
// and its first failed write is latched there, after which the lane's later
// blocks are dropped. Where no thread can be started (a limit on threads or
// on memory), the writer has none. The thread's start and end:
// worker_thread.h.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "os.h"
#include "worker_thread.h"

class BackgroundWriter {
public:
    struct Lane {
        explicit Lane(os::Handle file) : handle(file) {}
        os::Handle handle;  // set before the first block is handed over
        std::atomic<bool> failed{false};
        std::uint64_t handed_over = 0;  // blocks handed over; the filling thread's own count
        std::uint64_t written = 0;      // blocks done with (written or dropped); under the writer's lock
    };

    // InTheCaller starts no thread, as when none can be started.
    explicit BackgroundWriter(Threading threading = Threading::InAThread);
    bool has_thread() const { return has_thread_; }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    // Writes what is still handed over, then ends the thread (once; later
    // calls do nothing).
    void end_thread() { worker_.stop(); }
    ~BackgroundWriter() { end_thread(); }

    // With a thread only. Queues `size` bytes at `data` for the lane's file; they must stay as
    // they are until wait_for_lane says they are written. Waits only while
    // the queue is full. Returns the block's number in its lane (1, 2, ...).
    std::uint64_t hand_over(Lane& lane, const char* data, std::size_t size);

    // Waits until the lane's first `blocks` blocks are written or dropped.
    void wait_for_lane(Lane& lane, std::uint64_t blocks);

private:
    struct Job {
        Lane* lane;
        const char* data;
        std::size_t size;
    };
    void run();

    // More than the blocks all lanes can have in flight (see OutputFile),
    // so that handing over never waits for the queue.
    static constexpr std::size_t kQueueLength = 16;

    std::mutex mutex_;
    std::condition_variable job_queued_;
    std::condition_variable job_done_;
    std::array<Job, kQueueLength> queue_{};
    std::size_t queue_head_ = 0;
    std::size_t queue_count_ = 0;
    bool ending_ = false;
    bool has_thread_ = false;
    // A write into a file always returns.
    WorkerThread worker_{WorkerThread::AtEarlyExit::Wait};
};
