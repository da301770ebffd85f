/*
 * Runs a real program as a child process for the whole-run fuzz targets and judges how it ended.
 * The run builds argv and an environment before fork, swapping any sanitizer options for ones that
 * abort on the first report. The child reads /dev/null, writes to two pipes, gets a file size
 * limit and enters the run's folder before execve. The parent drains both pipes with poll until
 * they close or time runs out, then reaps the child, killing it on timeout. judge turns the
 * resulting Outcome into a failure report, and Folder gives each run a fresh directory.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "reference_models.h"

// The parent's environment, copied into the child's with its sanitizer options replaced.
extern char** environ;

namespace fuzz_run {
namespace {

// A sanitizer report ends the child with SIGABRT, which no exit status can
// be mistaken for (quiltpart's usage status is 1, ASan's default exit code).
constexpr const char* kChildSanitizerOptions[] = {
    "ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=0",
    "UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1",
};

std::string temporary_root() {
    // /dev/shm is preferred when writable so the run's files stay in memory; otherwise the
    // system's temporary directory is used.
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path().string();
}

}  // namespace

Folder::Folder() {
    std::string pattern = temporary_root() + "/quilt-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) reference::fail("mkdtemp", std::strerror(errno));
    path_ = pattern;
}

Folder::~Folder() {
    // Removal errors are dropped so that destruction never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as the text <missing>, which callers compare against.
    if (!in) return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) reference::fail("cannot write", path);
}

std::string program_from(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    return value != nullptr && *value != '\0' ? value : fallback;
}

Outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
            std::uint64_t file_size_limit, int time_limit_seconds) {
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The prefix lengths 13 and 14 match the two names with their '=', so the child sees
        // exactly one setting of each.
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*entry, "UBSAN_OPTIONS=", 14) != 0) {
            envp.push_back(*entry);
        }
    }
    // execve takes non-const pointers but does not write through them.
    for (const char* option : kChildSanitizerOptions) envp.push_back(const_cast<char*>(option));
    envp.push_back(nullptr);
    const struct rlimit limit = {static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
    // The console streams go to pipes, which the file size limit does not
    // cover: it is meant for the run's own files.
    int output_pipe[2];
    int errors_pipe[2];
    // Close-on-exec drops the original pipe ends in the child at execve, while the copies made by
    // dup2 on 1 and 2 survive.
    if (::pipe2(output_pipe, O_CLOEXEC) != 0 || ::pipe2(errors_pipe, O_CLOEXEC) != 0) {
        reference::fail("pipe", std::strerror(errno));
    }

    const pid_t child = ::fork();
    if (child < 0) reference::fail("fork", std::strerror(errno));
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        // Statuses 125 to 127 mark a child that failed before its program ran; judge reports any
        // status from 125 up as a start failure.
        if (input < 0) _exit(125);
        ::dup2(input, 0);
        ::dup2(output_pipe[1], 1);
        ::dup2(errors_pipe[1], 2);
        // A write past the limit fails with EFBIG instead of killing the child.
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (::chdir(directory.c_str()) != 0) _exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(output_pipe[1]);
    ::close(errors_pipe[1]);

    Outcome outcome;
    struct timespec started {};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    const auto milliseconds_left = [&] {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Example: started at 5.900 s, now 7.100 s: 2 * 1000 + (-800) = 1200 ms spent.
        const long long spent = (now.tv_sec - started.tv_sec) * 1000LL + (now.tv_nsec - started.tv_nsec) / 1000000;
        return time_limit_seconds * 1000LL - spent;
    };
    struct pollfd streams[2] = {{output_pipe[0], POLLIN, 0}, {errors_pipe[0], POLLIN, 0}};
    std::string* targets[2] = {&outcome.output, &outcome.errors};
    int open_streams = 2;
    while (open_streams > 0) {
        const long long left = milliseconds_left();
        if (left <= 0) {
            outcome.timed_out = true;
            break;
        }
        // The wait is capped by the time left, so a child that neither writes nor closes its pipes
        // still ends the loop at the limit.
        const int ready = ::poll(streams, 2, static_cast<int>(left));
        // On EINTR ready is negative, so no stream is read and the loop retries with a fresh
        // deadline.
        if (ready < 0 && errno != EINTR) reference::fail("poll", std::strerror(errno));
        for (int i = 0; i < 2 && ready > 0; ++i) {
            // A closed stream has fd -1, which poll ignores.
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char block[65536];
            const ssize_t count = ::read(streams[i].fd, block, sizeof block);
            if (count > 0) {
                targets[i]->append(block, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open_streams;
            }
        }
    }
    int wait_status = 0;
    const struct timespec pause = {0, 200000};  // 0.2 ms
    // The pipes may close before the child has exited, so waitpid is polled without blocking until
    // the deadline.
    while (!outcome.timed_out) {
        const pid_t done = ::waitpid(child, &wait_status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) reference::fail("waitpid", std::strerror(errno));
        if (milliseconds_left() <= 0) outcome.timed_out = true;
        ::nanosleep(&pause, nullptr);
    }
    // After SIGKILL the blocking waitpid reaps the child so it leaves no zombie.
    if (outcome.timed_out) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &wait_status, 0);
    } else if (WIFEXITED(wait_status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(wait_status);
    } else {
        outcome.signal = WTERMSIG(wait_status);
    }
    // Streams still open after a timeout are closed here.
    for (const struct pollfd& stream : streams) {
        if (stream.fd >= 0) ::close(stream.fd);
    }
    return outcome;
}

void judge(const Outcome& outcome, const std::vector<int>& listed, const std::string& context) {
    std::string problem;
    // The first matching problem wins, so a crash is reported before any exit status or stray
    // standard error text.
    if (outcome.timed_out) {
        problem = "the run hung (killed after its time limit)";
    } else if (!outcome.exited) {
        problem = "the run ended by signal " + std::to_string(outcome.signal) + " (" + strsignal(outcome.signal) + ")";
    } else if (outcome.status >= 125) {
        problem = "the program could not be started (status " + std::to_string(outcome.status) + ")";
    } else if (std::find(listed.begin(), listed.end(), outcome.status) == listed.end()) {
        problem = "exit status " + std::to_string(outcome.status) + " is not one the program has";
    } else if (!outcome.errors.empty()) {
        problem = "the run wrote to standard error";
    } else {
        return;
    }
    // The report carries up to 20000 bytes of standard error and the last 2000 bytes of standard
    // output.
    reference::fail(problem.c_str(), context + "\n--- standard error:\n" + outcome.errors.substr(0, 20000) +
                                         "\n--- standard output (tail):\n" +
                                         reference::shown(outcome.output.substr(
                                             outcome.output.size() > 2000 ? outcome.output.size() - 2000 : 0), 2000));
}

}  // namespace fuzz_run
