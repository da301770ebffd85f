#include "read_ahead.h"

void ReadAhead::set_threading(Threading threading) {
    if (threading == Threading::InTheCaller) return;
    // Without a thread, each job runs in the caller of finish_job().
    worker_.start([this] { run(); },
                  [this] {
                      {
                          const std::lock_guard<std::mutex> lock(mutex_);
                          ending_ = true;
                      }
                      changed_.notify_all();
                  });
}

void ReadAhead::start() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_pending_ = true;
    }
    if (worker_.running()) changed_.notify_all();
}

void ReadAhead::finish_job() {
    if (!worker_.running()) {
        // Run only when its result is needed: a source that is a pipe is then
        // read no sooner than without a read-ahead, after the outputs exist.
        if (job_pending_) job_();
        job_pending_ = false;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !job_pending_; });
}

void ReadAhead::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_pending_ || ending_; });
        if (!job_pending_) return;  // ending, with no job started
        lock.unlock();
        job_();
        lock.lock();
        job_pending_ = false;
        changed_.notify_all();
    }
}
