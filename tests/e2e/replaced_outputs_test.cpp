// Outputs replaced whole, or not at all, where a run is stopped from outside:
// interruptions by a signal or a closed terminal, two runs writing one output
// at once, a limit on memory, a read error beside a pipe that has stopped
// sending. Each run is held in the middle of its rows by a FIFO as one input,
// which the test feeds; each judges the folder afterwards: the old output's
// bytes as before (or one whole new file), and no temporary file left.
// POSIX only: FIFOs, signals, pseudo-terminals and resource limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

const Example& k2x2 = example("2x2");
const Example& k5x1 = example("5x1");
const std::string kOld = "bytes of the old output\r\n";

// How a child is started: standard input, output and error on the given
// descriptors (-1: /dev/null), every signal at its default disposition.
struct Start {
    Program program = Program::Join;
    std::vector<std::string> args;
    std::string directory;
    int input = -1;
    int output = -1;
    int errors = -1;
    int terminal = -1;                      // a terminal made the child's controlling terminal (a new session)
    std::uint64_t address_space_limit = 0;  // RLIMIT_AS in bytes; 0: none
    std::vector<std::string> environment;   // NAME=value added
    std::vector<int> ignored_signals;       // ignored from the start, as nohup leaves SIGHUP
};

pid_t start(const Start& s) {
    const std::string path = program_path(s.program);
    std::vector<std::string> words = {path};
    words.insert(words.end(), s.args.begin(), s.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = s.environment;
    for (char** entry = environ; *entry != nullptr; ++entry) settings.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(null_device);
        return pid;
    }
    if (s.terminal >= 0) {
        ::setsid();
        ::ioctl(s.terminal, TIOCSCTTY, 0);
    }
    ::dup2(s.input >= 0 ? s.input : null_device, 0);
    ::dup2(s.output >= 0 ? s.output : null_device, 1);
    ::dup2(s.errors >= 0 ? s.errors : null_device, 2);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::sigaction(signal_number, &default_action, nullptr);
    for (const int ignored : s.ignored_signals) ::signal(ignored, SIG_IGN);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const struct rlimit no_core = {0, 0};  // a signal that dumps core leaves no file in the folder
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (s.address_space_limit > 0) {
        const struct rlimit limit = {s.address_space_limit, s.address_space_limit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    if (::chdir(s.directory.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Waits for the child; a child still running after a minute is killed, so
// that a run that waits forever fails the test instead of hanging it.
int wait_for(pid_t pid) {
    int status = 0;
    for (int tenth = 0; tenth < 600; ++tenth) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        ::usleep(100000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the run was still going after a minute, and was killed";
    return status;
}

// Waits until the run has created a temporary file in `folder` (it then
// writes its rows there).
::testing::AssertionResult temporary_appears(const std::string& folder, pid_t pid) {
    for (int tenth = 0; tenth < 600; ++tenth) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(".quilt-", 0) == 0) return ::testing::AssertionSuccess();
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return ::testing::AssertionFailure() << "the run ended before it made a temporary file";
        }
        ::usleep(100000);
    }
    return ::testing::AssertionFailure() << "no temporary file appeared in a minute";
}

// The names in `folder` that are no file of the test: temporary files left.
std::vector<std::string> left_over(const std::string& folder, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        bool is_known = false;
        for (const std::string& k : known) is_known = is_known || k == name;
        if (!is_known) others.push_back(name);
    }
    return others;
}

// A FIFO in `folder`, opened for writing once the child opens it to read.
class Fifo {
public:
    Fifo(const TempDir& dir, const std::string& name) : path_(dir.file(name)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
    }
    ~Fifo() { close(); }
    // Blocks until the child opens the FIFO.
    void open() { descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC); }
    void write(const std::string& bytes) const {
        ASSERT_EQ(::write(descriptor_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Writes what the child takes of `bytes` before it ends (then EPIPE).
    void offer(const std::string& bytes) const { static_cast<void>(::write(descriptor_, bytes.data(), bytes.size())); }
    void close() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    std::string path_;
    int descriptor_ = -1;
};

// Plane files of a 3 x 300 image whose red file comes through a FIFO: its
// size line and first rows, then (held) the rest.
struct HeldJoin {
    Example image = example_of(3, patterned_rows(3, 300));
    std::string red_head() const { return image.red.substr(0, image.red.size() / 3); }
    std::string red_rest() const { return image.red.substr(image.red.size() / 3); }
};

const std::vector<std::string> kJoinFiles = {"b.csv", "g.csv", "r.csv", "out.bmp"};

class ReplacedOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        if (under_launcher()) GTEST_SKIP() << "FIFOs, signals and limits of a POSIX system";
        // A child that ends before it has read a FIFO fails the write into
        // it (EPIPE) rather than ending the test.
        ::signal(SIGPIPE, SIG_IGN);
    }
};

// Every signal that ends a process and comes from outside it: the terminal's
// (Ctrl+C, Ctrl+\\, a closed window), kill's, the limits' (ulimit -t), the
// timers', the real-time ones.
const std::vector<int>& ending_signals() {
    static const std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGALRM,  SIGUSR1,  SIGUSR2,
                                             SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,   SIGSTKFLT, SIGRTMIN,
                                             SIGRTMAX};
    return signals;
}

// Each of them in the middle of the rows: the run ends by the signal, as the
// shell sees it, and the old output stays whole.
TEST_F(ReplacedOutputs, AnInterruptionLeavesTheOldOutput) {
    for (const int signal_number : ending_signals()) {
        SCOPED_TRACE(::strsignal(signal_number));
        TempDir dir;
        const HeldJoin held;
        make_files(dir.path(), {{"b.csv", held.image.blue}, {"g.csv", held.image.green}, {"out.bmp", kOld}});
        Fifo red(dir, "r.csv");
        Start s;
        s.args = kJoinFiles;
        s.directory = dir.path();
        const pid_t pid = start(s);
        red.open();
        red.write(held.red_head());
        ASSERT_TRUE(temporary_appears(dir.path(), pid));
        ::kill(pid, signal_number);
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "wait status " << status;
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kOld));
        EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
    }
}

// quiltpart's three plane files alike, its source a FIFO held after a third
// of its rows.
TEST_F(ReplacedOutputs, AnInterruptionLeavesTheOldPlaneFiles) {
    const std::vector<std::string> files = {"src.bmp", "b.csv", "g.csv", "r.csv"};
    for (const int signal_number : ending_signals()) {
        SCOPED_TRACE(::strsignal(signal_number));
        TempDir dir;
        const HeldJoin held;
        make_files(dir.path(), {{"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}});
        Fifo source(dir, "src.bmp");
        Start s;
        s.program = Program::Part;
        s.args = files;
        s.directory = dir.path();
        const pid_t pid = start(s);
        source.open();
        source.write(held.image.bitmap.substr(0, held.image.bitmap.size() / 3));
        ASSERT_TRUE(temporary_appears(dir.path(), pid));
        ::kill(pid, signal_number);
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "wait status " << status;
        for (const char* plane : {"b.csv", "g.csv", "r.csv"}) EXPECT_TRUE(same_bytes(read_file(dir.file(plane)), kOld));
        EXPECT_EQ(left_over(dir.path(), files), std::vector<std::string>{});
    }
}

// A signal that the run was started ignoring (nohup, or a shell's trap '' )
// stays ignored: the run goes on to its end.
TEST_F(ReplacedOutputs, ASignalIgnoredAtStartStaysIgnored) {
    for (const int signal_number : {SIGHUP, SIGUSR1, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(signal_number));
        TempDir dir;
        const HeldJoin held;
        make_files(dir.path(), {{"b.csv", held.image.blue}, {"g.csv", held.image.green}, {"out.bmp", kOld}});
        Fifo red(dir, "r.csv");
        Start s;
        s.args = kJoinFiles;
        s.directory = dir.path();
        s.ignored_signals = {signal_number};
        const pid_t pid = start(s);
        red.open();
        red.write(held.red_head());
        ASSERT_TRUE(temporary_appears(dir.path(), pid));
        ::kill(pid, signal_number);
        red.write(held.red_rest());
        red.close();
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), held.image.bitmap));
        EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
    }
}

// The signals blocked in each thread of a running program (SigBlk in
// /proc/PID/task/TID/status), by thread id; the main thread's id is the pid.
std::vector<std::pair<pid_t, std::uint64_t>> blocked_signals_of_threads(pid_t pid) {
    std::vector<std::pair<pid_t, std::uint64_t>> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const std::string status = read_file(task.path().string() + "/status");
        const std::size_t at = status.find("\nSigBlk:");
        if (at == std::string::npos) continue;
        threads.emplace_back(std::stoi(task.path().filename().string()),
                             std::stoull(status.substr(at + 9, status.find('\n', at + 1) - at - 9), nullptr, 16));
    }
    return threads;
}

// A run in the middle of its rows, with its helper threads (a plane from a
// pipe, or an image of more than 64 KiB): every thread but the main one has
// every ending signal blocked, so that a signal reaches only the thread that
// removes the temporary files; the main thread blocks none of them.
TEST_F(ReplacedOutputs, OnlyTheMainThreadTakesInterruptions) {
    struct Case {
        const char* label;
        Program program;
        std::string fifo;
        std::vector<std::string> args;
    };
    const Example image = example_of(160, patterned_rows(160, 160));
    for (const Case& c : {Case{"quiltjoin", Program::Join, "r.csv", kJoinFiles},
                          Case{"quiltpart", Program::Part, "src.bmp", {"src.bmp", "b.csv", "g.csv", "r.csv"}}}) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        make_files(dir.path(), {{"b.csv", image.blue}, {"g.csv", image.green}});
        Fifo held(dir, c.fifo);
        Start s;
        s.program = c.program;
        s.args = c.args;
        s.directory = dir.path();
        const pid_t pid = start(s);
        held.open();
        const std::string& fed = c.program == Program::Join ? image.red : image.bitmap;
        held.write(fed.substr(0, fed.size() / 3));
        ASSERT_TRUE(temporary_appears(dir.path(), pid));
        const auto threads = blocked_signals_of_threads(pid);
        held.write(fed.substr(fed.size() / 3));
        held.close();
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        EXPECT_GE(threads.size(), 2u) << "the run has no helper thread to judge";
        for (const auto& [thread, blocked] : threads) {
            for (const int signal_number : ending_signals()) {
                const bool is_blocked = (blocked >> (signal_number - 1)) & 1;
                EXPECT_EQ(is_blocked, thread != pid)
                    << "thread " << thread << (thread == pid ? " (the main one)" : "") << ", "
                    << ::strsignal(signal_number);
            }
        }
    }
}

// Prompt mode on a terminal that is closed in the middle of the rows (the
// window shut): the hangup ends the run, which leaves the old output whole.
TEST_F(ReplacedOutputs, AClosedTerminalLeavesTheOldOutput) {
    TempDir dir;
    const HeldJoin held;
    make_files(dir.path(), {{"b.csv", held.image.blue}, {"g.csv", held.image.green}, {"out.bmp", kOld}});
    Fifo red(dir, "r.csv");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    Start s;
    s.directory = dir.path();
    s.input = s.output = s.errors = s.terminal = terminal;
    const pid_t pid = start(s);
    ::close(terminal);
    const std::string typed = "b.csv\ng.csv\nr.csv\nout.bmp\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    red.open();
    red.write(held.red_head());
    ASSERT_TRUE(temporary_appears(dir.path(), pid));
    // What the terminal shows is read off, so that the run never waits to
    // write to it; then the window is closed.
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char shown[4096];
    while (::read(master, shown, sizeof shown) > 0) {
    }
    ::close(master);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "wait status " << status;
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kOld));
    EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
}

// Two runs write one output at once, both held in their rows until each has
// its temporary file: the output is then one whole image or the other.
TEST_F(ReplacedOutputs, TwoRunsAtOnceGiveOneWholeImage) {
    TempDir dir;
    const HeldJoin held;
    make_files(dir.path(), {{"b.csv", held.image.blue}, {"g.csv", held.image.green}, {"b5.csv", k5x1.blue},
                            {"g5.csv", k5x1.green}, {"out.bmp", kOld}});
    Fifo red(dir, "r.csv");
    Fifo red5(dir, "r5.csv");
    Start first;
    first.args = kJoinFiles;
    first.directory = dir.path();
    Start second = first;
    second.args = {"b5.csv", "g5.csv", "r5.csv", "out.bmp"};
    const pid_t first_pid = start(first);
    red.open();
    red.write(held.red_head());
    ASSERT_TRUE(temporary_appears(dir.path(), first_pid));
    const pid_t second_pid = start(second);
    red5.open();
    red5.write(k5x1.red.substr(0, 5));  // the size line only
    // Both temporary files, side by side.
    for (int tenth = 0; tenth < 600 && left_over(dir.path(), {"b.csv", "g.csv", "r.csv", "b5.csv", "g5.csv", "r5.csv",
                                                               "out.bmp"}).size() < 2;
         ++tenth) {
        ::usleep(100000);
    }
    red.write(held.red_rest());
    red.close();
    red5.write(k5x1.red.substr(5));
    red5.close();
    const int first_status = wait_for(first_pid);
    const int second_status = wait_for(second_pid);
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << "wait status " << first_status;
    EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << "wait status " << second_status;
    const std::string output = read_file(dir.file("out.bmp"));
    EXPECT_TRUE(output == held.image.bitmap || output == k5x1.bitmap)
        << "neither image: " << same_bytes(output, held.image.bitmap).message();
    EXPECT_EQ(left_over(dir.path(), {"b.csv", "g.csv", "r.csv", "b5.csv", "g5.csv", "r5.csv", "out.bmp"}),
              std::vector<std::string>{});
}

// The console output of a child, gathered in a file of a folder of its own
// (a pipe would keep a test that waits for its end waiting as long as the
// child runs).
class ConsoleFile {
public:
    ConsoleFile() : descriptor_(::open(folder_.file("console").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) {}
    ~ConsoleFile() { ::close(descriptor_); }
    int descriptor() const { return descriptor_; }
    std::string bytes() const { return read_file(folder_.file("console")); }

private:
    TempDir folder_;
    int descriptor_;
};

::testing::AssertionResult ends_with(const std::string& console, const std::string& tail) {
    if (console.size() >= tail.size() && console.compare(console.size() - tail.size(), tail.size(), tail) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the console output ends "
                                         << readable(console.substr(console.size() > 200 ? console.size() - 200 : 0))
                                         << "\nnot with " << readable(tail);
}

// A read error in one plane file while another comes from a pipe that has
// stopped sending (its writer holds it open): the run reports the error and
// ends at once, without waiting for the thread blocked on the pipe. Rows of
// 40000 pixels fill a parse-ahead slot each, so the blue file's first five
// rows reach the run while its thread waits for the sixth.
TEST_F(ReplacedOutputs, AReadErrorDoesNotWaitForAStalledPipe) {
    TempDir dir;
    const std::string size_line = "40000,10\r\n";
    std::string row;
    for (int cell = 0; cell < 40000; ++cell) row += cell == 0 ? "7" : ",7";
    row += "\r\n";
    std::string plane = size_line;
    for (int r = 0; r < 10; ++r) plane += row;
    make_files(dir.path(), {{"g.csv", plane}, {"r.csv", plane}, {"out.bmp", kOld}});
    Fifo blue(dir, "b.csv");
    ConsoleFile console;
    Start s;
    s.args = kJoinFiles;
    s.directory = dir.path();
    s.output = console.descriptor();
    s.environment = {std::string("LD_PRELOAD=") + QUILT_READ_FAILURE_SHIM, "QUILT_FAILING_FILE=r.csv",
                     "QUILT_FAILING_AFTER=" + std::to_string(size_line.size() + 2 * row.size() + 100)};
    const pid_t pid = start(s);
    blue.open();
    blue.offer(plane.substr(0, size_line.size() + 5 * row.size()));  // then nothing, the pipe held open
    const int status = wait_for(pid);
    blue.close();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "wait status " << status;
    EXPECT_TRUE(ends_with(console.bytes(), join_row_numbers(1, 3) + read_failed("r.csv")));
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kOld));
    EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
}

// A replaced output keeps its mode; a new bitmap is its owner's alone; a
// FIFO as the output is written in place, as before.
TEST_F(ReplacedOutputs, TheModeOfTheReplacedFileStays) {
    TempDir dir;
    make_files(dir.path(), {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}, {"out.bmp", kOld}});
    ASSERT_EQ(::chmod(dir.file("out.bmp").c_str(), 0654), 0);
    EXPECT_EQ(run(Program::Join, kJoinFiles, dir.path()).status, 0);
    EXPECT_EQ(run(Program::Join, {"b.csv", "g.csv", "r.csv", "new.bmp"}, dir.path()).status, 0);
    struct stat replaced {};
    struct stat created {};
    ASSERT_EQ(::stat(dir.file("out.bmp").c_str(), &replaced), 0);
    ASSERT_EQ(::stat(dir.file("new.bmp").c_str(), &created), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0654u);
    EXPECT_EQ(created.st_mode & 07777, 0600u);
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), k2x2.bitmap));
    EXPECT_TRUE(same_bytes(read_file(dir.file("new.bmp")), k2x2.bitmap));
}

TEST_F(ReplacedOutputs, AFifoOutputIsWrittenInPlace) {
    TempDir dir;
    make_files(dir.path(), {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}});
    ASSERT_EQ(::mkfifo(dir.file("out.bmp").c_str(), 0600), 0);
    Start s;
    s.args = kJoinFiles;
    s.directory = dir.path();
    const pid_t pid = start(s);
    const int reader = ::open(dir.file("out.bmp").c_str(), O_RDONLY | O_CLOEXEC);
    std::string bitmap;
    char block[4096];
    for (ssize_t count; (count = ::read(reader, block, sizeof block)) > 0;) bitmap.append(block, static_cast<std::size_t>(count));
    ::close(reader);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(same_bytes(bitmap, k2x2.bitmap));
    EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
}

// A folder where no file can be made, with an output that can be written:
// the output is written in place. (Root may create files anywhere.)
TEST_F(ReplacedOutputs, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may create files in any folder";
    TempDir dir;
    make_files(dir.path(), {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}, {"out.bmp", kOld}});
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    const RunResult result = run(Program::Join, kJoinFiles, dir.path());
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), k2x2.bitmap));
}

// One program's run under limits on the address space from 4 to 40 MiB, in
// steps of 0.5 MiB. Under the smallest the system cannot start the program
// at all (the loader fails to map a library and says so); every run that
// starts ends with status 0 and whole new files, or with the out-of-memory
// text and status and the old files as they were, and never by a signal.
struct MemoryScan {
    Program program;
    std::vector<std::string> args;
    Files before;
    std::string completed_console;
    Files completed;
    int out_of_memory_status;
};

void scan_memory_limits(const MemoryScan& scan) {
    int completed = 0;
    int out_of_memory = 0;
    for (std::uint64_t half_mib = 8; half_mib <= 80; ++half_mib) {
        const std::uint64_t limit = half_mib * 512 * 1024;
        SCOPED_TRACE("RLIMIT_AS " + std::to_string(limit / 1024) + " KiB");
        TempDir dir;
        make_files(dir.path(), scan.before);
        const ConsoleFile output;
        const ConsoleFile errors;
        Start s;
        s.program = scan.program;
        s.args = scan.args;
        s.directory = dir.path();
        s.output = output.descriptor();
        s.errors = errors.descriptor();
        s.address_space_limit = limit;
        const int status = wait_for(start(s));
        const std::string console = output.bytes();
        const std::string error_text = errors.bytes();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127 &&
            error_text.find("error while loading shared libraries") != std::string::npos) {
            EXPECT_EQ(console, "");
            EXPECT_EQ(listing(dir.path()), scan.before);
            continue;
        }
        EXPECT_EQ(error_text, "");
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WEXITSTATUS(status) == 0) {
            ++completed;
            EXPECT_TRUE(same_console(console, scan.completed_console));
            EXPECT_EQ(listing(dir.path()), scan.completed);
        } else {
            ++out_of_memory;
            EXPECT_EQ(WEXITSTATUS(status), scan.out_of_memory_status);
            EXPECT_TRUE(ends_with(console, memory_ran_out()));
            EXPECT_EQ(listing(dir.path()), scan.before);
        }
    }
    // The range holds both endings: runs short of memory, and whole runs.
    EXPECT_GT(completed, 0);
    EXPECT_GT(out_of_memory, 0);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILT_SANITIZED 1
#endif

TEST_F(ReplacedOutputs, AnyMemoryLimitLeavesTheOldFilesOrWholeNewOnes) {
#ifdef QUILT_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than any of these limits";
#endif
    const Files planes = {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}};
    {
        SCOPED_TRACE("quiltjoin");
        const Files before = with(planes, {{"out.bmp", kOld}});
        scan_memory_limits({Program::Join, kJoinFiles, before, join_completed_run(JoinNames{}, 2, 2),
                            with(planes, {{"out.bmp", k2x2.bitmap}}), 10});
    }
    {
        SCOPED_TRACE("quiltpart");
        const Files before = {{"src.bmp", k2x2.bitmap}, {"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}};
        scan_memory_limits({Program::Part, PartNames{}.args(), before, part_completed_run(PartNames{}, 2, 2),
                            with(planes, {{"src.bmp", k2x2.bitmap}}), 12});
    }
}

}  // namespace
