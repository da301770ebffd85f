// child_process.h - a program run as a child process, the way a user or a
// script starts it, for the end-to-end tests and the whole-run fuzzers:
// start_child starts it, wait_for sees it to its end; run_child does both.
//
// The child starts with every signal at its default disposition and none
// blocked, whatever this process does with them: a program that writes to a
// closed pipe dies of SIGPIPE here as it would under a shell. This process
// ignores SIGPIPE itself, so that feeding the input of a child that has
// stopped reading fails with EPIPE instead of ending the test. A child never
// dumps core: a signal that would leaves no file in its folder.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// How standard input reaches the child.
enum class InputKind {
    File,        // a regular file holding the input bytes (empty: input at its end)
    Pipe,        // a pipe the input bytes are written into as the child reads (in wait_for), then closed
    Nothing,     // /dev/null
    Closed,      // descriptor 0 closed when the program starts
    Terminal,    // typed on the pseudo-terminal of OutputKind::Terminal (which it needs), all at once
    Descriptor,  // ChildRun::input_descriptor, which stays this process's to close
};

// Where standard output goes.
enum class OutputKind {
    Pipe,        // a pipe read to its end; Outcome::output holds every byte
    ClosedPipe,  // a pipe whose reading end is closed before the child starts
    Terminal,    // a pseudo-terminal in raw mode, so the bytes arrive unchanged
    Closed,      // descriptor 1 closed when the program starts
    Descriptor,  // ChildRun::output_descriptor, which stays this process's to close
};

struct ChildRun {
    std::vector<std::string> command;  // the program (looked up in PATH without a slash) and its arguments
    std::string directory = ".";       // the child's working directory
    std::string input;                 // standard input's bytes
    InputKind input_kind = InputKind::File;
    int input_descriptor = -1;  // for InputKind::Descriptor
    OutputKind output_kind = OutputKind::Pipe;
    int output_descriptor = -1;            // for OutputKind::Descriptor
    bool errors_closed = false;            // descriptor 2 closed when the program starts (else a pipe)
    bool controlling_terminal = false;     // a new session, whose controlling terminal is standard input
                                           // (a terminal): closing the terminal's other side hangs the child up
    int descriptor_3 = -1;                 // >= 0: this process's descriptor, given to the child as its 3
    std::vector<std::string> environment;  // NAME=value entries that replace or add to this process's
    std::vector<int> ignored_signals;      // ignored from the start, as nohup leaves SIGHUP
    int user = -1;                         // >= 0: run as this user and group id, with no other groups (as root)
    std::uint64_t file_size_limit = 0;     // 0: none; else RLIMIT_FSIZE, SIGXFSZ left at its default
    std::uint64_t descriptor_limit = 0;    // 0: none; else RLIMIT_NOFILE (ulimit -n)
    std::uint64_t address_space_limit = 0;  // 0: none; else RLIMIT_AS (ulimit -v), in bytes
    int time_limit_seconds = 0;             // 0: none; else a longer run is killed, counted from its start
};

struct Outcome {
    bool exited = false;     // ended by exit(), with `status`
    int status = -1;         // the exit status; -1 when it did not exit
    int signal = 0;          // the signal that ended it, when it did not exit
    bool timed_out = false;  // killed after its time limit
    std::string output;      // every byte of standard output (none for ClosedPipe, Closed, Descriptor)
    std::string errors;      // every byte of standard error
};

// A child from start_child, until wait_for has seen its end. One that is
// never waited for is killed and reaped when this goes, so that a test
// that stops early leaves no process behind.
class StartedChild {
public:
    StartedChild(StartedChild&& other) noexcept;
    StartedChild& operator=(StartedChild&&) = delete;
    ~StartedChild();

    pid_t pid() const { return pid_; }  // -1 once wait_for has seen its end
    // True once the child has ended; it is left for wait_for to collect.
    bool has_ended() const;

private:
    friend StartedChild start_child(const ChildRun& run);
    friend Outcome wait_for(StartedChild& child);
    StartedChild() = default;

    pid_t pid_ = -1;  // -1 once reaped
    std::chrono::steady_clock::time_point started_;
    int time_limit_seconds_ = 0;
    std::string input_;  // the bytes still to feed through input_writer_
    std::size_t input_written_ = 0;
    int input_writer_ = -1;
    int output_reader_ = -1;
    int error_reader_ = -1;
    int terminal_side_ = -1;  // the program's side of OutputKind::Terminal, held open until it ends
};

// Starts the child. Throws std::runtime_error when it cannot be set up (a
// failed pipe or fork); a program that cannot be started ends with status
// 127 (126 when the directory is missing, 125 when the user cannot be taken).
StartedChild start_child(const ChildRun& run);

// Feeds the child's input, gathers its output and errors, and waits for its
// end (or its time limit).
Outcome wait_for(StartedChild& child);

// Runs the child to its end: start_child, then wait_for.
Outcome run_child(const ChildRun& run);

// A one-line account of how the run ended, for failure messages.
std::string ending_of(const Outcome& outcome);

}  // namespace support
