#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace support {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Once per process: a write into a pipe whose reader has gone returns EPIPE
// instead of killing the test.
void ignore_broken_pipes() {
    static const bool ignored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

// This process's environment with `changes` (NAME=value) put in.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        const std::string name = current.substr(0, current.find('=') + 1);
        bool replaced = false;
        for (const std::string& change : changes) replaced = replaced || change.compare(0, name.size(), name) == 0;
        if (!replaced) entries.push_back(current);
    }
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A regular file holding `bytes`, read from its start, with no name left in
// the file system.
int unnamed_file_with(const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quilt-input-XXXXXX").string();
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) fail("mkostemp");
    ::unlink(pattern.c_str());
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno != EINTR) fail("write");
        if (count > 0) written += static_cast<std::size_t>(count);
    }
    if (::lseek(descriptor, 0, SEEK_SET) != 0) fail("lseek");
    return descriptor;
}

void make_pipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
}

void close_if_open(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

long long milliseconds_since(const struct timespec& start) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_child(const ChildRun& run, int input, int output, int errors, char** argv, char** envp,
                               bool search_path) {
    ::dup2(errors, 2);
    if (input >= 0) ::dup2(input, 0);
    if (output >= 0) ::dup2(output, 1);
    if (input < 0) ::close(0);
    if (output < 0) ::close(1);
    if (run.errors_closed) ::close(2);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        ::sigaction(signal_number, &default_action, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (run.descriptor_limit > 0) {
        // As a shell starts it after ulimit -n: with standard input, output
        // and error alone, whatever this process left open.
        for (int descriptor = 3; descriptor < 4096; ++descriptor) ::close(descriptor);
        const struct rlimit limit = {static_cast<rlim_t>(run.descriptor_limit),
                                     static_cast<rlim_t>(run.descriptor_limit)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (run.file_size_limit > 0) {
        const struct rlimit limit = {static_cast<rlim_t>(run.file_size_limit),
                                     static_cast<rlim_t>(run.file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (::chdir(run.directory.c_str()) != 0) _exit(126);
    if (search_path) {
        ::execvpe(argv[0], argv, envp);
    } else {
        ::execve(argv[0], argv, envp);
    }
    _exit(127);
}

}  // namespace

Outcome run_child(const ChildRun& run) {
    ignore_broken_pipes();
    if (run.command.empty()) throw std::runtime_error("run_child: no command");
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<std::string> words = run.command;
    std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> environment = environment_with(run.environment);
    std::vector<char*> envp = pointers_to(environment);
    const bool search_path = run.command[0].find('/') == std::string::npos;

    int input = -1;
    int input_writer = -1;
    switch (run.input_kind) {
    case InputKind::File: input = unnamed_file_with(run.input); break;
    case InputKind::Nothing:
        input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0) fail("/dev/null");
        break;
    case InputKind::Closed:
    case InputKind::Terminal: break;  // set up with the terminal below
    case InputKind::Pipe: {
        int ends[2];
        make_pipe(ends);
        input = ends[0];
        input_writer = ends[1];
        ::fcntl(input_writer, F_SETFL, O_NONBLOCK);
        break;
    }
    }

    int output_reader = -1;
    int output = -1;
    int terminal_side = -1;  // held open here until the child ends (see below)
    if (run.output_kind == OutputKind::Terminal) {
        output_reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (output_reader < 0 || ::grantpt(output_reader) != 0 || ::unlockpt(output_reader) != 0) fail("pty");
        // This process holds the program's side open too, so that the
        // terminal is not hung up before the program has opened it; it lets
        // go once the program has ended, and the reader then gets what is
        // left and EIO.
        terminal_side = ::open(::ptsname(output_reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_side < 0) fail("pty side");
        struct termios mode {};
        ::tcgetattr(terminal_side, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(terminal_side, TCSANOW, &mode);
        output = terminal_side;
        if (run.input_kind == InputKind::Terminal) {
            input = ::fcntl(terminal_side, F_DUPFD_CLOEXEC, 0);
            if (input < 0) fail("pty input");
        }
    } else if (run.output_kind != OutputKind::Closed) {
        int ends[2];
        make_pipe(ends);
        output_reader = ends[0];
        output = ends[1];
        if (run.output_kind == OutputKind::ClosedPipe) close_if_open(output_reader);
    }
    int error_ends[2];
    make_pipe(error_ends);
    int error_reader = error_ends[0];

    const pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) become_child(run, input, output, error_ends[1], argv.data(), envp.data(), search_path);
    close_if_open(input);
    if (run.output_kind != OutputKind::Terminal) close_if_open(output);
    ::close(error_ends[1]);

    Outcome outcome;
    struct timespec started {};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    const long long limit_ms = run.time_limit_seconds * 1000LL;
    std::size_t input_written = 0;
    if (input_writer >= 0 && run.input.empty()) close_if_open(input_writer);
    // Typed ahead: the terminal holds the bytes until the program reads them
    // (a few lines of names fit its buffer many times over).
    if (run.input_kind == InputKind::Terminal && output_reader >= 0 &&
        ::write(output_reader, run.input.data(), run.input.size()) != static_cast<ssize_t>(run.input.size())) {
        fail("typing on the pty");
    }
    int wait_status = 0;
    bool waited = false;
    // The terminal never reports the end of its output while this process
    // holds its other side, so its runs look for the child's end as they go.
    const bool watch_child = run.output_kind == OutputKind::Terminal;

    while (output_reader >= 0 || error_reader >= 0 || input_writer >= 0) {
        int timeout = -1;
        if (watch_child) timeout = 20;
        if (limit_ms > 0) {
            const long long left = limit_ms - milliseconds_since(started);
            if (left <= 0) {
                outcome.timed_out = true;
                break;
            }
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
        }
        struct pollfd watched[3] = {{output_reader, POLLIN, 0}, {error_reader, POLLIN, 0}, {input_writer, POLLOUT, 0}};
        const int ready = ::poll(watched, 3, timeout);
        if (ready < 0 && errno != EINTR) fail("poll");
        std::string* targets[2] = {&outcome.output, &outcome.errors};
        int* readers[2] = {&output_reader, &error_reader};
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (*readers[i] < 0 || watched[i].revents == 0) continue;
            char block[65536];
            const ssize_t count = ::read(*readers[i], block, sizeof block);
            if (count > 0) {
                targets[i]->append(block, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close_if_open(*readers[i]);  // the end, or EIO from a terminal whose other side is gone
            }
        }
        if (ready > 0 && input_writer >= 0 && watched[2].revents != 0) {
            const ssize_t count =
                ::write(input_writer, run.input.data() + input_written, run.input.size() - input_written);
            if (count > 0) input_written += static_cast<std::size_t>(count);
            // EPIPE: the child stopped reading, as it may.
            if ((count < 0 && errno != EINTR && errno != EAGAIN) || input_written == run.input.size()) {
                close_if_open(input_writer);
            }
        }
        if (watch_child && !waited && ::waitpid(child, &wait_status, WNOHANG) == child) {
            waited = true;
            close_if_open(terminal_side);
        }
    }
    close_if_open(input_writer);
    close_if_open(output_reader);
    close_if_open(error_reader);
    close_if_open(terminal_side);

    const struct timespec pause = {0, 200000};  // 0.2 ms
    while (!waited && !outcome.timed_out) {
        const pid_t done = ::waitpid(child, &wait_status, limit_ms > 0 ? WNOHANG : 0);
        if (done == child) {
            waited = true;
        } else if (done < 0 && errno != EINTR) {
            fail("waitpid");
        } else if (limit_ms > 0) {
            if (milliseconds_since(started) >= limit_ms) outcome.timed_out = true;
            ::nanosleep(&pause, nullptr);
        }
    }
    if (outcome.timed_out) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
        }
    } else if (WIFEXITED(wait_status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        outcome.signal = WTERMSIG(wait_status);
    }
    return outcome;
}

std::string ending_of(const Outcome& outcome) {
    if (outcome.timed_out) return "killed after its time limit";
    if (outcome.exited) return "exit status " + std::to_string(outcome.status);
    return "ended by signal " + std::to_string(outcome.signal) + " (" + ::strsignal(outcome.signal) + ")";
}

}  // namespace support
