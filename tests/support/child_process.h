// child_process.h - one run of a program as a child process, the way a user
// or a script starts it, for the end-to-end tests and the whole-run fuzzers.
//
// The child starts with every signal at its default disposition and none
// blocked, whatever this process does with them: a program that writes to a
// closed pipe dies of SIGPIPE here as it would under a shell. This process
// ignores SIGPIPE itself, so that feeding the input of a child that has
// stopped reading fails with EPIPE instead of ending the test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// How standard input reaches the child.
enum class InputKind {
    File,     // a regular file holding the input bytes (empty: input at its end)
    Pipe,     // a pipe the input bytes are written into as the child reads, then closed
    Nothing,  // /dev/null
    Closed,   // descriptor 0 closed when the program starts
    Terminal, // typed on the pseudo-terminal of OutputKind::Terminal (which it needs), all at once
};

// Where standard output goes.
enum class OutputKind {
    Pipe,        // a pipe read to its end; Outcome::output holds every byte
    ClosedPipe,  // a pipe whose reading end is closed before the child starts
    Terminal,    // a pseudo-terminal in raw mode, so the bytes arrive unchanged
    Closed,      // descriptor 1 closed when the program starts
};

struct ChildRun {
    std::vector<std::string> command;  // the program (looked up in PATH without a slash) and its arguments
    std::string directory = ".";       // the child's working directory
    std::string input;                 // standard input's bytes
    InputKind input_kind = InputKind::File;
    OutputKind output_kind = OutputKind::Pipe;
    bool errors_closed = false;            // descriptor 2 closed when the program starts (else a pipe)
    std::vector<std::string> environment;  // NAME=value entries that replace or add to this process's
    std::uint64_t file_size_limit = 0;     // 0: none; else RLIMIT_FSIZE, SIGXFSZ left at its default
    std::uint64_t descriptor_limit = 0;    // 0: none; else RLIMIT_NOFILE (ulimit -n)
    int time_limit_seconds = 0;            // 0: none; else a longer run is killed
};

struct Outcome {
    bool exited = false;     // ended by exit(), with `status`
    int status = -1;         // the exit status; -1 when it did not exit
    int signal = 0;          // the signal that ended it, when it did not exit
    bool timed_out = false;  // killed after its time limit
    std::string output;      // every byte of standard output (none for ClosedPipe, Closed)
    std::string errors;      // every byte of standard error
};

// Runs the child to its end. Throws std::runtime_error when it cannot be
// set up (a failed pipe or fork); a program that cannot be started ends
// with status 127 (126 when the directory is missing).
Outcome run_child(const ChildRun& run);

// A one-line account of how the run ended, for failure messages.
std::string ending_of(const Outcome& outcome);

}  // namespace support
