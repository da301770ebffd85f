#include "background_writer.h"

BackgroundWriter::BackgroundWriter(Threading threading) {
    if (threading == Threading::InTheCaller) return;
    // Without a thread, files given this writer write their blocks themselves.
    has_thread_ = worker_.start([this] { run(); },
                                [this] {
                                    {
                                        const std::lock_guard<std::mutex> lock(mutex_);
                                        ending_ = true;
                                    }
                                    job_queued_.notify_one();
                                });
}

std::uint64_t BackgroundWriter::hand_over(Lane& lane, const char* data, std::size_t size) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        job_done_.wait(lock, [this] { return queue_count_ < kQueueLength; });
        queue_[(queue_head_ + queue_count_) % kQueueLength] = Job{&lane, data, size};
        ++queue_count_;
    }
    job_queued_.notify_one();
    return ++lane.handed_over;
}

void BackgroundWriter::wait_for_lane(Lane& lane, std::uint64_t blocks) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_done_.wait(lock, [&lane, blocks] { return lane.written >= blocks; });
}

void BackgroundWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        job_queued_.wait(lock, [this] { return queue_count_ > 0 || ending_; });
        if (queue_count_ == 0) return;  // ending, and nothing left to write
        const Job job = queue_[queue_head_];
        lock.unlock();
        if (!job.lane->failed.load(std::memory_order_relaxed) && !os::write_all(job.lane->handle, job.data, job.size)) {
            job.lane->failed.store(true, std::memory_order_release);
        }
        lock.lock();
        // The job leaves the queue only now: a full queue then also means
        // that its blocks are still being read.
        queue_head_ = (queue_head_ + 1) % kQueueLength;
        --queue_count_;
        ++job.lane->written;
        job_done_.notify_all();
    }
}
