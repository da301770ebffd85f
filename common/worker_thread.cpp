/*
 * Keeps every started WorkerThread on a singly linked list, through next_running_ under
 * running_mutex. This lets an exit handler reach threads that main's objects never stopped. start
 * registers the handler once and links the worker in only after its thread exists. join and stop
 * unlink a worker once its thread is joined; end_all_at_exit asks each listed worker to stop,
 * detaches it and unlinks it.
 */
#include "worker_thread.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include "os.h"

namespace {
std::mutex running_mutex;
WorkerThread* running_workers = nullptr;  // under running_mutex
}  // namespace

bool WorkerThread::start(std::function<void()> body, std::function<void()> ask_to_stop) {
    if (thread_.joinable()) return true;
    // The function-local static registers end_all_at_exit once per process, on the first start.
    // Whether the registration succeeded is not acted on.
    static const bool ends_at_exit = std::atexit(end_all_at_exit) == 0;
    static_cast<void>(ends_at_exit);
    ask_to_stop_ = std::move(ask_to_stop);
    try {
        os::start_thread_with_interruptions_held(thread_, std::move(body));
    } catch (const std::exception&) {  // std::system_error, or std::bad_alloc for its state
        return false;
    }
    const std::lock_guard<std::mutex> lock(running_mutex);
    next_running_ = running_workers;
    running_workers = this;
    return true;
}

void WorkerThread::forget() {
    const std::lock_guard<std::mutex> lock(running_mutex);
    // Walking through the address of each link lets removing the head and removing an inner worker
    // take the same step.
    for (WorkerThread** link = &running_workers; *link != nullptr; link = &(*link)->next_running_) {
        if (*link == this) {
            *link = next_running_;
            break;
        }
    }
    next_running_ = nullptr;
}

void WorkerThread::join() {
    if (!thread_.joinable()) return;
    thread_.join();
    forget();
}

void WorkerThread::stop() {
    if (!thread_.joinable()) return;
    ask_to_stop_();
    join();
}

void WorkerThread::end_all_at_exit() {
    for (;;) {
        WorkerThread* worker = nullptr;
        {
            const std::lock_guard<std::mutex> lock(running_mutex);
            // The lock is released before the worker is asked to stop. The head is read anew each
            // round, since forget() has removed the previous one.
            worker = running_workers;
        }
        if (worker == nullptr) return;
        worker->ask_to_stop_();
        worker->thread_.detach();
        worker->forget();
    }
}
