// read_ahead.h - one job at a time in a thread of its own, so that the next
// block of a file is read while the current one is used.
//
// quiltpart's formatting is the slowest step of its run; with the read calls
// of its source in this thread, it formats one block of rows while the next
// is read. The job is fixed when the worker is made (a function that reads
// the block its owner asked for); start() runs it once, finish_job() waits
// for it. Without a thread (a small image, or none could be started),
// finish_job() runs the job itself, so the owner's steps are the same either
// way, and nothing is read before it is needed. The thread's start and end:
// worker_thread.h.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "worker_thread.h"

class ReadAhead {
public:
    explicit ReadAhead(std::function<void()> job) : job_(std::move(job)) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { end_thread(); }

    // In a thread, where one can be started; else jobs run in the caller.
    // Before the first start().
    void set_threading(Threading threading);
    // Waits for a started job, then ends the thread (once; later calls do nothing).
    void end_thread() { worker_.stop(); }

    // Runs the job, in the thread when there is one. One job at a time:
    // each start() is followed by finish_job() before the next.
    void start();
    // Waits until the started job has run (without a thread: runs it).
    void finish_job();

private:
    void run();

    std::function<void()> job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool job_pending_ = false;
    bool ending_ = false;
    // Its job may be a read of a pipe that sends nothing more.
    WorkerThread worker_{WorkerThread::AtEarlyExit::Leave};
};
