// worker_thread.h - the one way a run starts a thread beside its main one,
// and the one way such a thread ends.
//
// A helper (plane_formatters.h, plane_parse_ahead.h) hands its thread a
// body, and a way to ask that body to stop at its next step.
// Where no thread can be started (a limit on threads or on memory), start()
// says so and the helper does its work in its caller, to the same bytes.
//
// Interruptions reach only the main thread, which can clean up after them
// (os.h): a worker is started with them held back from its first instruction.
//
// Ending: the run's success path ends each thread itself (stop(), or join()
// for a body that ends by itself), so that the process ends with no thread of
// its own left. A run that ends early ends through exit(), which destroys none
// of main's objects; at exit, every worker still running is asked to stop and
// left to end by itself, or with the process: its step may be a read of a
// pipe that sends nothing more, which nothing can cut short.
#pragma once
#include <functional>
#include <thread>

// Whether a helper works in a thread of its own or in its caller (a small
// image, where a thread costs more than it saves).
enum class Threading { InAThread, InTheCaller };

class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { stop(); }

    // Runs `body` in a new thread; `ask_to_stop` must make it return at its
    // next step, from any thread. False, with nothing started, where no thread
    // can be. One start per worker.
    bool start(std::function<void()> body, std::function<void()> ask_to_stop);
    bool running() const { return thread_.joinable(); }

    // Waits for a body that returns by itself (once; later calls do nothing).
    void join();
    // Asks the body to stop, then waits for it (once; later calls do nothing).
    void stop();

    // At exit: every worker still running is asked to stop, and left.
    static void end_all_at_exit();

private:
    void forget();  // out of the list of running workers

    std::function<void()> ask_to_stop_;
    std::thread thread_;
    WorkerThread* next_running_ = nullptr;  // the list of running workers, for the end at exit
};
