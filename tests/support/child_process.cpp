/*
 * Starts a program as a child process with chosen standard input, output and error, environment,
 * user, signals and resource limits, and collects what it writes. start_child builds everything
 * before fork: argv, envp, pipes, a pseudo-terminal or an input file. In the child, become_child
 * wires the descriptors and execs, and the parent keeps its ends in a StartedChild. wait_for polls
 * output, errors and the input pipe until all are closed or the time limit passes, then reaps the
 * child into an Outcome; run_child does both steps. StartedChild's destructor closes what is left
 * and kills and reaps a child never waited for.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace support {
namespace {

// strerror reads errno, so fail has to be called right after the call that failed.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Once per process: a write into a pipe whose reader has gone returns EPIPE
// instead of killing the test.
void ignore_broken_pipes() {
    // The lambda runs once, the first time a child is started; later calls only read the flag.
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
        // The name keeps its '=', so "PATH=" does not match "PATHS=..."; an entry without '=' gets
        // an empty name, which any change matches, and is dropped whenever there are changes.
        const std::string name = current.substr(0, current.find('=') + 1);
        bool replaced = false;
        for (const std::string& change : changes) replaced = replaced || change.compare(0, name.size(), name) == 0;
        if (!replaced) entries.push_back(current);
    }
    // Changes go after the kept entries, so a change for a new name adds a variable.
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    // The pointers point into `words`, which must outlive them and not be resized; the final null
    // ends the list as exec requires.
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A regular file holding `bytes`, read from its start, with no name left in
// the file system.
int unnamed_file_with(const std::string& bytes) {
    // mkostemp fills in the XXXXXX, and the unlink right after removes the name while the open
    // descriptor keeps the file alive.
    std::string pattern = (std::filesystem::temp_directory_path() / "quilt-input-XXXXXX").string();
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) fail("mkostemp");
    ::unlink(pattern.c_str());
    // Short writes continue where they stopped, and EINTR simply tries again.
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

// `from` as the child's descriptor `to`, kept open across exec.
void put(int from, int to) {
    // dup2 onto the same number changes nothing and leaves close-on-exec set, so the flag is
    // cleared instead; a dup2 copy never has close-on-exec.
    if (from == to) {
        ::fcntl(to, F_SETFD, 0);
    } else {
        ::dup2(from, to);
    }
}

void set_limit(int resource, std::uint64_t value) {
    // Both the soft and the hard limit are set, so the program cannot raise its limit again.
    const struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    ::setrlimit(resource, &limit);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_child(const ChildRun& run, int input, int output, int errors, char** argv, char** envp,
                               bool search_path) {
    // setsid makes the child a session leader with no controlling terminal, which TIOCSCTTY below
    // needs in order to take the pseudo-terminal.
    if (run.controlling_terminal) ::setsid();
    put(errors, 2);
    if (input >= 0) put(input, 0);
    if (output >= 0) put(output, 1);
    // Without a descriptor, 0 and 1 are closed, so the program starts with them closed
    // (InputKind::Closed).
    if (input < 0) ::close(0);
    if (output < 0) ::close(1);
    if (run.errors_closed) ::close(2);
    if (run.controlling_terminal) ::ioctl(0, TIOCSCTTY, 0);
    if (run.descriptor_3 >= 0) put(run.descriptor_3, 3);
    if (run.user >= 0) {
        const auto id = static_cast<uid_t>(run.user);
        // Groups and group IDs are dropped before the user ID, since after setresuid the process
        // can no longer change them; any failure ends the child with 125.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) _exit(125);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    // Ignored signals stay ignored across exec, so every handler is reset first, then only
    // ignored_signals are ignored, and the mask is cleared.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        ::sigaction(signal_number, &default_action, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP
    }
    for (const int ignored : run.ignored_signals) ::signal(ignored, SIG_IGN);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (run.descriptor_limit > 0) {
        // As a shell starts it after ulimit -n: with standard input, output
        // and error alone (and descriptor 3 when given), whatever this
        // process left open.
        for (int descriptor = run.descriptor_3 >= 0 ? 4 : 3; descriptor < 4096; ++descriptor) ::close(descriptor);
        set_limit(RLIMIT_NOFILE, run.descriptor_limit);
    }
    if (run.file_size_limit > 0) set_limit(RLIMIT_FSIZE, run.file_size_limit);
    if (run.address_space_limit > 0) set_limit(RLIMIT_AS, run.address_space_limit);
    // A core limit of 0 keeps a crashed run from writing a core file.
    set_limit(RLIMIT_CORE, 0);
    // The directory is changed last so that a relative run.directory is taken from this process's
    // working directory; a failure exits 126, and a failed exec exits 127.
    if (::chdir(run.directory.c_str()) != 0) _exit(126);
    if (search_path) {
        ::execvpe(argv[0], argv, envp);
    } else {
        ::execve(argv[0], argv, envp);
    }
    _exit(127);
}

}  // namespace

StartedChild::StartedChild(StartedChild&& other) noexcept
    : pid_(other.pid_),
      started_(other.started_),
      time_limit_seconds_(other.time_limit_seconds_),
      input_(std::move(other.input_)),
      input_written_(other.input_written_),
      input_writer_(other.input_writer_),
      output_reader_(other.output_reader_),
      error_reader_(other.error_reader_),
      terminal_side_(other.terminal_side_) {
    // The moved-from object is left with no pid and no descriptors, so its destructor neither
    // closes nor kills anything.
    other.pid_ = -1;
    other.input_writer_ = other.output_reader_ = other.error_reader_ = other.terminal_side_ = -1;
}

StartedChild::~StartedChild() {
    close_if_open(input_writer_);
    close_if_open(output_reader_);
    close_if_open(error_reader_);
    close_if_open(terminal_side_);
    // After wait_for has set pid_ to -1 there is nothing to kill; otherwise the child is killed
    // and reaped so that no zombie is left.
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
}

bool StartedChild::has_ended() const {
    if (pid_ < 0) return true;
    siginfo_t ended {};
    // WNOWAIT leaves the child waitable, so wait_for can still reap it and read its status.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid_;
}

StartedChild start_child(const ChildRun& run) {
    ignore_broken_pipes();
    if (run.command.empty()) throw std::runtime_error("start_child: no command");
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<std::string> words = run.command;
    std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> environment = environment_with(run.environment);
    std::vector<char*> envp = pointers_to(environment);
    // A command without '/' is looked up through PATH by execvpe; one with '/' goes straight to
    // execve.
    const bool search_path = run.command[0].find('/') == std::string::npos;

    StartedChild child;
    int input = -1;  // this process's copy, closed once the child has its own
    switch (run.input_kind) {
    // An unnamed regular file, read from its start, gives the program an input it can seek.
    case InputKind::File: input = unnamed_file_with(run.input); break;
    case InputKind::Nothing:
        input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0) fail("/dev/null");
        break;
    case InputKind::Closed:
    case InputKind::Terminal:
    case InputKind::Descriptor: break;  // the terminal's is set up with it below
    case InputKind::Pipe: {
        int ends[2];
        make_pipe(ends);
        input = ends[0];
        child.input_writer_ = ends[1];
        ::fcntl(child.input_writer_, F_SETFL, O_NONBLOCK);
        child.input_ = run.input;
        // Empty input closes the write end at once, so the child reads end of file straight away.
        if (run.input.empty()) close_if_open(child.input_writer_);
        break;
    }
    }

    int output = -1;  // likewise, but for the terminal's side (see below)
    if (run.output_kind == OutputKind::Terminal) {
        child.output_reader_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (child.output_reader_ < 0 || ::grantpt(child.output_reader_) != 0 || ::unlockpt(child.output_reader_) != 0) {
            fail("pty");
        }
        // This process holds the program's side open too, so that the
        // terminal is not hung up before the program has opened it; it lets
        // go once the program has ended, and the reader then gets what is
        // left and EIO.
        child.terminal_side_ = ::open(::ptsname(child.output_reader_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // cfmakeraw turns off echo, line editing and output translation, so the reader gets the
        // program's bytes unchanged and does not see its own typed input.
        if (child.terminal_side_ < 0) fail("pty side");
        struct termios mode {};
        ::tcgetattr(child.terminal_side_, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(child.terminal_side_, TCSANOW, &mode);
        if (run.input_kind == InputKind::Terminal) {
            // The child gets this copy through dup2 onto 0, which clears close-on-exec.
            input = ::fcntl(child.terminal_side_, F_DUPFD_CLOEXEC, 0);
            if (input < 0) fail("pty input");
        }
    } else if (run.output_kind == OutputKind::Pipe || run.output_kind == OutputKind::ClosedPipe) {
        int ends[2];
        make_pipe(ends);
        child.output_reader_ = ends[0];
        output = ends[1];
        // ClosedPipe closes the reader at once, so the child writes into a pipe that nobody reads.
        if (run.output_kind == OutputKind::ClosedPipe) close_if_open(child.output_reader_);
    }
    int error_ends[2];
    // Standard error is always a pipe, so wait_for can tell whether anything was written to it.
    make_pipe(error_ends);
    child.error_reader_ = error_ends[0];

    // Descriptor kinds pass the caller's own descriptors, which this process never closes.
    const int child_input = run.input_kind == InputKind::Descriptor ? run.input_descriptor : input;
    const int child_output = run.output_kind == OutputKind::Descriptor ? run.output_descriptor
                             : run.output_kind == OutputKind::Terminal ? child.terminal_side_
                                                                       : output;
    child.pid_ = ::fork();
    if (child.pid_ < 0) fail("fork");
    // In the child, become_child either execs or calls _exit, so control never returns here.
    if (child.pid_ == 0) become_child(run, child_input, child_output, error_ends[1], argv.data(), envp.data(), search_path);
    // The time limit counts from the fork.
    child.started_ = std::chrono::steady_clock::now();
    child.time_limit_seconds_ = run.time_limit_seconds;
    // The parent's copies of the child's ends are closed; while one stayed open, the reader would
    // never see end of file.
    close_if_open(input);
    close_if_open(output);
    ::close(error_ends[1]);
    // Typed ahead: the terminal holds the bytes until the program reads them
    // (a few lines of names fit its buffer many times over).
    if (run.input_kind == InputKind::Terminal && child.output_reader_ >= 0 &&
        ::write(child.output_reader_, run.input.data(), run.input.size()) != static_cast<ssize_t>(run.input.size())) {
        fail("typing on the pty");
    }
    return child;
}

Outcome wait_for(StartedChild& child) {
    Outcome outcome;
    // A limit of 0 seconds means no limit.
    const long long limit_ms = child.time_limit_seconds_ * 1000LL;
    const auto milliseconds_run = [&child] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - child.started_)
            .count();
    };
    int wait_status = 0;
    bool waited = false;
    // The terminal never reports the end of its output while this process
    // holds its other side, so its runs look for the child's end as they go.
    const bool watch_child = child.terminal_side_ >= 0;

    // The loop ends only once output, errors and input are all closed, or when the time runs out.
    while (child.output_reader_ >= 0 || child.error_reader_ >= 0 || child.input_writer_ >= 0) {
        int timeout = -1;
        // While the terminal's side is held open, poll wakes every 20 ms so that the waitpid check
        // below can run.
        if (watch_child) timeout = 20;
        if (limit_ms > 0) {
            const long long left = limit_ms - milliseconds_run();
            if (left <= 0) {
                outcome.timed_out = true;
                break;
            }
            // The timeout is the smaller of the 20 ms tick and the time left; with no tick it is
            // just the time left.
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
        }
        struct pollfd watched[3] = {
            {child.output_reader_, POLLIN, 0}, {child.error_reader_, POLLIN, 0}, {child.input_writer_, POLLOUT, 0}};
        // poll ignores entries whose descriptor is negative, so closed ends report nothing; on
        // EINTR ready is negative and the loop simply goes round again.
        const int ready = ::poll(watched, 3, timeout);
        if (ready < 0 && errno != EINTR) fail("poll");
        std::string* targets[2] = {&outcome.output, &outcome.errors};
        int* readers[2] = {&child.output_reader_, &child.error_reader_};
        for (int i = 0; i < 2 && ready > 0; ++i) {
            // revents also holds POLLHUP and POLLERR, and the read that follows then gives 0 or an
            // error, which closes the reader.
            if (*readers[i] < 0 || watched[i].revents == 0) continue;
            char block[65536];
            const ssize_t count = ::read(*readers[i], block, sizeof block);
            if (count > 0) {
                targets[i]->append(block, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close_if_open(*readers[i]);  // the end, or EIO from a terminal whose other side is gone
            }
        }
        if (ready > 0 && child.input_writer_ >= 0 && watched[2].revents != 0) {
            const std::string& input = child.input_;
            const ssize_t count =
                ::write(child.input_writer_, input.data() + child.input_written_, input.size() - child.input_written_);
            if (count > 0) child.input_written_ += static_cast<std::size_t>(count);
            // EPIPE: the child stopped reading, as it may.
            if ((count < 0 && errno != EINTR && errno != EAGAIN) || child.input_written_ == input.size()) {
                close_if_open(child.input_writer_);
            }
        }
        if (watch_child && !waited && ::waitpid(child.pid_, &wait_status, WNOHANG) == child.pid_) {
            waited = true;
            // Once the child has been reaped, the terminal's side is let go, so reads from the
            // master drain what is left and then get EIO.
            close_if_open(child.terminal_side_);
        }
    }
    // After a timeout break, some descriptors may still be open.
    close_if_open(child.input_writer_);
    close_if_open(child.output_reader_);
    close_if_open(child.error_reader_);
    close_if_open(child.terminal_side_);

    const struct timespec pause = {0, 200000};  // 0.2 ms
    while (!waited && !outcome.timed_out) {
        // With a time limit, waitpid is polled without blocking every 0.2 ms until the limit
        // passes; without one, it blocks.
        const pid_t done = ::waitpid(child.pid_, &wait_status, limit_ms > 0 ? WNOHANG : 0);
        if (done == child.pid_) {
            waited = true;
        } else if (done < 0 && errno != EINTR) {
            fail("waitpid");
        } else if (limit_ms > 0) {
            if (milliseconds_run() >= limit_ms) outcome.timed_out = true;
            ::nanosleep(&pause, nullptr);
        }
    }
    if (outcome.timed_out) {
        ::kill(child.pid_, SIGKILL);
        while (::waitpid(child.pid_, &wait_status, 0) < 0 && errno == EINTR) {
        }
    } else if (WIFEXITED(wait_status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        outcome.signal = WTERMSIG(wait_status);
    }
    // pid_ is cleared so the destructor does not kill or wait for a child that has already been
    // reaped.
    child.pid_ = -1;
    return outcome;
}

Outcome run_child(const ChildRun& run) {
    StartedChild child = start_child(run);
    return wait_for(child);
}

std::string ending_of(const Outcome& outcome) {
    if (outcome.timed_out) return "killed after its time limit";
    if (outcome.exited) return "exit status " + std::to_string(outcome.status);
    // The signal number is given together with strsignal's name for it, as in "ended by signal 6
    // (Aborted)".
    return "ended by signal " + std::to_string(outcome.signal) + " (" + ::strsignal(outcome.signal) + ")";
}

}  // namespace support
