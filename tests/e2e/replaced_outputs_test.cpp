// Outputs replaced whole, or not at all, where a run is stopped from outside:
// interruptions by a signal or a closed terminal, two runs writing one output
// at once, a limit on memory, a read error beside a pipe that has stopped
// sending. Each run is held in the middle of its rows by a FIFO as one input,
// which the test feeds; each judges the folder afterwards: the old output's
// bytes as before (or one whole new file), and no temporary file left.
// POSIX only: FIFOs, signals, pseudo-terminals and resource limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// A run of `program` in `directory` with standard input at /dev/null. One
// still going after a minute is killed, so that a run that waits forever
// fails the test instead of hanging it.
ChildRun child_run(Program program, const std::vector<std::string>& args, const std::string& directory) {
    ChildRun run;
    run.command = program_command(program, args);
    run.directory = directory;
    run.input_kind = InputKind::Nothing;
    run.time_limit_seconds = 60;
    return run;
}

::testing::AssertionResult exited_with(const Outcome& outcome, int status) {
    if (outcome.exited && outcome.status == status) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ending_of(outcome) << ", not exit status " << status;
}

::testing::AssertionResult ended_by(const Outcome& outcome, int signal_number) {
    if (!outcome.exited && !outcome.timed_out && outcome.signal == signal_number) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ending_of(outcome) << ", not " << ::strsignal(signal_number);
}

// Waits until the run has created a temporary file in `folder` (it then
// writes its rows there).
::testing::AssertionResult temporary_appears(const std::string& folder, const StartedChild& child) {
    for (int tenth = 0; tenth < 600; ++tenth) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(".quilt-", 0) == 0) return ::testing::AssertionSuccess();
        }
        if (child.has_ended()) return ::testing::AssertionFailure() << "the run ended before it made a temporary file";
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

// A FIFO in `folder`, opened for writing once the child opens it to read;
// the given user's when `owner` is one (as root). The run may end before it
// has read all it is offered (a failure it meets early ends it): the test
// judges the run, so what the FIFO could not deliver is not a failure here.
class Fifo {
public:
    Fifo(const TempDir& dir, const std::string& name, int owner = -1) : path_(dir.file(name)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
        if (owner >= 0 && ::chown(path_.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)) != 0) {
            throw std::runtime_error("chown " + path_);
        }
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    ~Fifo() { close(); }
    // Waits until `reader` opens the FIFO, but not for a reader that has
    // ended (or could not start) first, nor for more than a minute: a
    // blocking open would hold the test until ctest's timeout.
    ::testing::AssertionResult open(const StartedChild& reader) {
        for (int step = 0; step < 6000; ++step) {
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor_ >= 0) {
                ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK);
                return ::testing::AssertionSuccess();
            }
            if (errno != ENXIO) return ::testing::AssertionFailure() << "open " << path_ << ": " << std::strerror(errno);
            if (reader.has_ended()) return ::testing::AssertionFailure() << "the run ended before it opened " << path_;
            ::usleep(10000);
        }
        return ::testing::AssertionFailure() << "the run did not open " << path_ << " in a minute";
    }
    // Writes `bytes`, or what the child takes of them before it ends (then
    // EPIPE, this process ignoring SIGPIPE).
    void offer(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            done += static_cast<std::size_t>(written);
        }
    }
    void close() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    std::string path_;
    int descriptor_ = -1;
};

// A 3 x 300 image: a run fed a third of one of its files is held in the
// middle of its rows.
const Example kHeld = example_of(3, patterned_rows(3, 300));

// A run held by a FIFO as one input: started, fed the first third of that
// input, and left waiting for the rest. The FIFO is the run's user's.
class HeldRun {
public:
    HeldRun(const TempDir& dir, const std::string& fifo, const ChildRun& run, const std::string& input)
        : fifo_(dir, fifo, run.user), child_(start_child(run)), rest_(input.substr(input.size() / 3)) {
        EXPECT_TRUE(fifo_.open(child_));
        fifo_.offer(input.substr(0, input.size() / 3));
    }
    const StartedChild& child() const { return child_; }
    pid_t pid() const { return child_.pid(); }
    // The rest of the input, then its end.
    void release() {
        fifo_.offer(rest_);
        fifo_.close();
    }
    Outcome wait() { return wait_for(child_); }

private:
    Fifo fifo_;
    StartedChild child_;
    std::string rest_;
};

const std::vector<std::string> kJoinFiles = {"b.csv", "g.csv", "r.csv", "out.bmp"};

// quiltjoin held in `dir` (`run`, by default on kJoinFiles there): the held
// image's blue and green files, its red one through the FIFO r.csv, and an
// old out.bmp to replace.
HeldRun start_held_join(const TempDir& dir, const ChildRun& run) {
    make_files(dir.path(), {{"b.csv", kHeld.blue}, {"g.csv", kHeld.green}, {"out.bmp", kOld}});
    return HeldRun(dir, "r.csv", run, kHeld.red);
}
HeldRun start_held_join(const TempDir& dir) {
    return start_held_join(dir, child_run(Program::Join, kJoinFiles, dir.path()));
}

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
        HeldRun join = start_held_join(dir);
        ASSERT_TRUE(temporary_appears(dir.path(), join.child()));
        ::kill(join.pid(), signal_number);
        EXPECT_TRUE(ended_by(join.wait(), signal_number));
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kOld));
        EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
    }
}

// quiltpart's three plane files alike, its source a FIFO held after a third
// of its rows: a small image, which the main thread reads itself, and one
// large enough for the formatting threads, one of which then waits in its
// read of the FIFO when the signal comes.
TEST_F(ReplacedOutputs, AnInterruptionLeavesTheOldPlaneFiles) {
    const std::vector<std::string> files = {"src.bmp", "b.csv", "g.csv", "r.csv"};
    const struct {
        const char* what;
        std::string bitmap;
    } sources[] = {
        {"3 x 300", kHeld.bitmap},
        {"1030 x 300", bitmap24(1030, 300, patterned_rows(1030, 300))},
    };
    for (const auto& source : sources) {
        for (const int signal_number : ending_signals()) {
            SCOPED_TRACE(std::string(source.what) + ", " + ::strsignal(signal_number));
            TempDir dir;
            make_files(dir.path(), {{"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}});
            HeldRun part(dir, "src.bmp", child_run(Program::Part, files, dir.path()), source.bitmap);
            ASSERT_TRUE(temporary_appears(dir.path(), part.child()));
            ::kill(part.pid(), signal_number);
            EXPECT_TRUE(ended_by(part.wait(), signal_number));
            for (const char* plane : {"b.csv", "g.csv", "r.csv"}) {
                EXPECT_TRUE(same_bytes(read_file(dir.file(plane)), kOld));
            }
            EXPECT_EQ(left_over(dir.path(), files), std::vector<std::string>{});
        }
    }
}

// A signal that the run was started ignoring (nohup, or a shell's trap '' )
// stays ignored: the run goes on to its end.
TEST_F(ReplacedOutputs, ASignalIgnoredAtStartStaysIgnored) {
    for (const int signal_number : {SIGHUP, SIGUSR1, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(signal_number));
        TempDir dir;
        ChildRun run = child_run(Program::Join, kJoinFiles, dir.path());
        run.ignored_signals = {signal_number};
        HeldRun join = start_held_join(dir, run);
        ASSERT_TRUE(temporary_appears(dir.path(), join.child()));
        ::kill(join.pid(), signal_number);
        join.release();
        EXPECT_TRUE(exited_with(join.wait(), 0));
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kHeld.bitmap));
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

// The same, once the run has its helper threads and its main thread takes
// the ending signals: the main thread holds them back for a moment while it
// makes or renames a temporary file, which the run may still be doing when
// the first one appears. A run whose main thread never takes them gives its
// last look after ten seconds. `threads_expected`: the run's threads, the
// main one among them.
std::vector<std::pair<pid_t, std::uint64_t>> settled_signal_masks(pid_t pid, std::size_t threads_expected) {
    std::uint64_t ending = 0;
    for (const int signal_number : ending_signals()) ending |= std::uint64_t{1} << (signal_number - 1);
    std::vector<std::pair<pid_t, std::uint64_t>> threads;
    for (int look = 0; look < 1000; ++look) {
        threads = blocked_signals_of_threads(pid);
        bool main_takes_them = false;
        for (const auto& [thread, blocked] : threads) main_takes_them |= thread == pid && (blocked & ending) == 0;
        if (main_takes_them && threads.size() >= threads_expected) break;
        ::usleep(10000);
    }
    return threads;
}

// A run in the middle of its rows, with its helper threads (a plane from a
// pipe, or an image of more than 64 KiB): every thread but the main one has
// every ending signal blocked, so that a signal reaches only the thread that
// removes the temporary files; the main thread blocks none of them. On one
// processor quiltpart has no helper thread: its main thread alone is judged.
TEST_F(ReplacedOutputs, OnlyTheMainThreadTakesInterruptions) {
    cpu_set_t processors;
    const bool one_processor = ::sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) < 2;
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
        HeldRun held(dir, c.fifo, child_run(c.program, c.args, dir.path()),
                     c.program == Program::Join ? image.red : image.bitmap);
        ASSERT_TRUE(temporary_appears(dir.path(), held.child()));
        const pid_t pid = held.pid();
        const std::size_t threads_expected = c.program == Program::Part && one_processor ? 1 : 2;
        const auto threads = settled_signal_masks(pid, threads_expected);
        held.release();
        EXPECT_TRUE(exited_with(held.wait(), 0));
        EXPECT_GE(threads.size(), threads_expected) << "the run has no helper thread to judge";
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
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    // Typed ahead: the terminal holds the names until the run asks for them.
    const std::string typed = "b.csv\ng.csv\nr.csv\nout.bmp\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ChildRun run = child_run(Program::Join, {}, dir.path());
    run.input_kind = InputKind::Descriptor;
    run.output_kind = OutputKind::Descriptor;
    run.input_descriptor = run.output_descriptor = terminal;
    run.controlling_terminal = true;
    HeldRun join = start_held_join(dir, run);
    ::close(terminal);
    ASSERT_TRUE(temporary_appears(dir.path(), join.child()));
    // What the terminal shows is read off, so that the run never waits to
    // write to it; then the window is closed.
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char shown[4096];
    while (::read(master, shown, sizeof shown) > 0) {
    }
    ::close(master);
    EXPECT_TRUE(ended_by(join.wait(), SIGHUP));
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), kOld));
    EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
}

// Two runs write one output at once, both held in their rows until each has
// its temporary file: the output is then one whole image or the other.
TEST_F(ReplacedOutputs, TwoRunsAtOnceGiveOneWholeImage) {
    TempDir dir;
    make_files(dir.path(), {{"b5.csv", k5x1.blue}, {"g5.csv", k5x1.green}});
    Fifo red5(dir, "r5.csv");
    HeldRun first = start_held_join(dir);
    ASSERT_TRUE(temporary_appears(dir.path(), first.child()));
    StartedChild second = start_child(child_run(Program::Join, {"b5.csv", "g5.csv", "r5.csv", "out.bmp"}, dir.path()));
    ASSERT_TRUE(red5.open(second));
    red5.offer(k5x1.red.substr(0, 5));  // the size line only
    // Both temporary files, side by side.
    const std::vector<std::string> files = {"b.csv", "g.csv", "r.csv", "b5.csv", "g5.csv", "r5.csv", "out.bmp"};
    for (int tenth = 0; tenth < 600 && left_over(dir.path(), files).size() < 2; ++tenth) ::usleep(100000);
    first.release();
    red5.offer(k5x1.red.substr(5));
    red5.close();
    EXPECT_TRUE(exited_with(first.wait(), 0));
    EXPECT_TRUE(exited_with(wait_for(second), 0));
    const std::string output = read_file(dir.file("out.bmp"));
    EXPECT_TRUE(output == kHeld.bitmap || output == k5x1.bitmap)
        << "neither image: " << same_bytes(output, kHeld.bitmap).message();
    EXPECT_EQ(left_over(dir.path(), files), std::vector<std::string>{});
}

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
    ChildRun run = child_run(Program::Join, kJoinFiles, dir.path());
    run.environment = {std::string("LD_PRELOAD=") + QUILT_READ_FAILURE_SHIM, "QUILT_FAILING_FILE=r.csv",
                       "QUILT_FAILING_AFTER=" + std::to_string(size_line.size() + 2 * row.size() + 100)};
    StartedChild join = start_child(run);
    ASSERT_TRUE(blue.open(join));
    blue.offer(plane.substr(0, size_line.size() + 5 * row.size()));  // then nothing, the pipe held open
    const Outcome outcome = wait_for(join);
    blue.close();
    EXPECT_TRUE(exited_with(outcome, 9));
    EXPECT_TRUE(ends_with(outcome.output, join_row_numbers(1, 3) + read_failed("r.csv")));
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
    StartedChild join = start_child(child_run(Program::Join, kJoinFiles, dir.path()));
    const int reader = ::open(dir.file("out.bmp").c_str(), O_RDONLY | O_CLOEXEC);
    std::string bitmap;
    char block[4096];
    for (ssize_t count; (count = ::read(reader, block, sizeof block)) > 0;) bitmap.append(block, static_cast<std::size_t>(count));
    ::close(reader);
    EXPECT_TRUE(exited_with(wait_for(join), 0));
    EXPECT_TRUE(same_bytes(bitmap, k2x2.bitmap));
    EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
}

// ---- Permissions, as users who share folders meet them. As root (CI) the
// runs are made by a user id of no account, A, and the other user B is a
// second such id (root passes every check, so a root run would show
// nothing); as a normal user A is that user, and rows that need a second
// user skip themselves.
struct Users {
    int a = -1;
    int b = -1;  // -1: no second user
};
Users test_users() {
    if (::geteuid() == 0) return {61001, 61002};
    return {static_cast<int>(::geteuid()), -1};
}

// Files made by the test, given to a user.
void give(const std::string& path, int user, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0) << path;
    if (mode != 0) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

struct FileState {
    std::string bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    bool operator==(const FileState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const FileState& state) {
    return out << "mode 0" << std::oct << state.mode << std::dec << ", owner " << state.owner << ", "
               << state.bytes.size() << " bytes";
}
FileState state_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return {read_file(path), status.st_mode & 07777, status.st_uid};
}

// What a real tool prints of a file: getfacl's ACL, getfattr's attributes.
std::string tool_output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "(popen failed)";
    char block[4096];
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, pipe)) > 0;) text.append(block, count);
    const int status = ::pclose(pipe);
    if (status != 0) text += "(exit " + std::to_string(status) + ")";
    return text;
}

// A run as user A, to its end, with nothing held.
Outcome run_as(int user, Program program, const std::vector<std::string>& args, const std::string& directory) {
    ChildRun run = child_run(program, args, directory);
    run.user = user == static_cast<int>(::geteuid()) ? -1 : user;
    return run_child(run);
}

// A folder for user A's runs: A's own, which every test user may enter.
struct UsersFolder {
    explicit UsersFolder(const Users& users) {
        give(dir.path(), users.a, 0755);
        make_files(dir.path(), {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}});
        for (const char* plane : {"b.csv", "g.csv", "r.csv"}) give(dir.file(plane), users.a, 0644);
    }
    TempDir dir;
};

// A folder where no file can be made, with an output its user may write: the
// new bitmap is copied into the output at the end (the same file still), and
// nothing is left behind. As root the run is user A's, whom the folder's mode
// binds (root may create files in any folder).
TEST_F(ReplacedOutputs, AFolderThatTakesNoNewFileHasItsOutputCopiedInto) {
    const Users users = test_users();
    UsersFolder folder(users);
    TempDir& dir = folder.dir;
    make_files(dir.path(), {{"out.bmp", kOld}});
    give(dir.file("out.bmp"), users.a, 0644);
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("out.bmp").c_str(), &before), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const Outcome outcome = run_as(users.a, Program::Join, kJoinFiles, dir.path());
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_TRUE(exited_with(outcome, 0));
    EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), k2x2.bitmap));
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("out.bmp").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the output was replaced, not copied into";
    EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
}

// The swap: while A's run is held in its rows, the folder's owner B puts a
// link to A's private file in place of the temporary file. Nothing is done
// through that name: the private file keeps its mode and bytes, the run says
// that it could not replace its output (the new bitmap is gone with the
// temporary file), and the old output stays.
TEST_F(ReplacedOutputs, ATemporaryFileSwappedForALinkChangesNothingItPointsTo) {
    const Users users = test_users();
    UsersFolder folder(users);
    TempDir& dir = folder.dir;
    make_files(dir.path(), {{"b.csv", kHeld.blue}, {"g.csv", kHeld.green}, {"private.txt", kOld},
                            {"shared", kFolder}, {"shared/out.bmp", kOld}});
    give(dir.file("private.txt"), users.a, 0600);
    give(dir.file("shared"), users.b >= 0 ? users.b : users.a, 0777);
    give(dir.file("shared/out.bmp"), users.a, 0666);
    ASSERT_EQ(::unlink(dir.file("r.csv").c_str()), 0);
    ChildRun run = child_run(Program::Join, {"b.csv", "g.csv", "r.csv", "shared/out.bmp"}, dir.path());
    run.user = users.b >= 0 ? users.a : -1;
    HeldRun join(dir, "r.csv", run, kHeld.red);
    ASSERT_TRUE(temporary_appears(dir.file("shared"), join.child()));
    const std::vector<std::string> temporaries = left_over(dir.file("shared"), {"out.bmp"});
    ASSERT_EQ(temporaries.size(), 1u);
    const std::string temporary = dir.file("shared/" + temporaries[0]);
    ASSERT_EQ(::unlink(temporary.c_str()), 0);
    ASSERT_EQ(::symlink("../private.txt", temporary.c_str()), 0);
    join.release();
    const Outcome outcome = join.wait();
    EXPECT_TRUE(exited_with(outcome, 8));
    EXPECT_TRUE(ends_with(outcome.output, join_replace_failed("shared/out.bmp")));
    EXPECT_EQ(state_of(dir.file("private.txt")), (FileState{kOld, 0600, static_cast<uid_t>(users.a)}));
    EXPECT_EQ(state_of(dir.file("shared/out.bmp")), (FileState{kOld, 0666, static_cast<uid_t>(users.a)}));
    EXPECT_EQ(left_over(dir.file("shared"), {"out.bmp", temporaries[0]}), std::vector<std::string>{});
}

// The output's folder renamed while the run writes: the new file is put in
// the folder where it now is, as cp puts it, and nothing is left behind.
TEST_F(ReplacedOutputs, AFolderRenamedDuringTheRunGetsTheNewFile) {
    TempDir dir;
    make_files(dir.path(), {{"b.csv", kHeld.blue}, {"g.csv", kHeld.green}, {"d", kFolder}, {"d/out.bmp", kOld}});
    HeldRun join(dir, "r.csv", child_run(Program::Join, {"b.csv", "g.csv", "r.csv", "d/out.bmp"}, dir.path()), kHeld.red);
    ASSERT_TRUE(temporary_appears(dir.file("d"), join.child()));
    ASSERT_EQ(::rename(dir.file("d").c_str(), dir.file("moved").c_str()), 0);
    join.release();
    EXPECT_TRUE(exited_with(join.wait(), 0));
    EXPECT_TRUE(same_bytes(read_file(dir.file("moved/out.bmp")), kHeld.bitmap));
    EXPECT_EQ(left_over(dir.file("moved"), {"out.bmp"}), std::vector<std::string>{});
    EXPECT_EQ(left_over(dir.path(), {"b.csv", "g.csv", "r.csv", "moved"}), std::vector<std::string>{});
}

// What becomes of an existing output of user A's runs, by who owns it and
// where it lies: each row is the output before, and the state it must be in
// after a run that ends with status 0.
TEST_F(ReplacedOutputs, AnOutputKeepsWhatAWriteInPlaceWouldKeep) {
    const Users users = test_users();
    struct Row {
        const char* what;
        bool needs_second_user;
        int folder_owner_is_b;  // the output's folder: A's (0) or B's (1)
        mode_t folder_mode;
        bool output_owner_is_b;
        mode_t output_mode;
        mode_t mode_after;
    };
    const Row rows[] = {
        {"A's set-ID program loses its set-ID bits, as in a write in place", false, 0, 0755, false, 06755, 0755},
        {"A's file keeps its odd mode", false, 0, 0755, false, 0604, 0604},
        {"B's file in B's open folder keeps its owner (written in place)", true, 1, 0777, true, 0666, 0666},
        {"B's file in a sticky folder is written in place", true, 1, 01777, true, 0666, 0666},
        {"A's file in B's sticky folder is replaced", true, 1, 01777, false, 0640, 0640},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needs_second_user && users.b < 0) continue;
        UsersFolder folder(users);
        TempDir& dir = folder.dir;
        make_files(dir.path(), {{"d", kFolder}, {"d/out.bmp", kOld}});
        give(dir.file("d"), row.folder_owner_is_b ? users.b : users.a, row.folder_mode);
        const int output_owner = row.output_owner_is_b ? users.b : users.a;
        give(dir.file("d/out.bmp"), output_owner, 0);
        ASSERT_EQ(::chmod(dir.file("d/out.bmp").c_str(), row.output_mode), 0);
        EXPECT_TRUE(exited_with(run_as(users.a, Program::Join, {"b.csv", "g.csv", "r.csv", "d/out.bmp"}, dir.path()), 0));
        EXPECT_EQ(state_of(dir.file("d/out.bmp")), (FileState{k2x2.bitmap, row.mode_after, static_cast<uid_t>(output_owner)}));
        EXPECT_EQ(left_over(dir.file("d"), {"out.bmp"}), std::vector<std::string>{});
    }
}

// An ACL and an extended attribute of the old output stay as they were
// (getfacl and getfattr print the same before and after); a plane file made
// new in a folder with a default ACL gets the ACL that touch's new file gets
// there.
TEST_F(ReplacedOutputs, AccessListsAndAttributesStay) {
    const Users users = test_users();
    UsersFolder folder(users);
    TempDir& dir = folder.dir;
    const std::string other = std::to_string(users.a + 1);
    make_files(dir.path(), {{"out.bmp", kOld}});
    give(dir.file("out.bmp"), users.a, 0640);
    const std::string out = dir.file("out.bmp");
    ASSERT_EQ(tool_output("setfacl -m u:" + other + ":rw- '" + out + "' && setfattr -n user.origin -v scanner '" + out + "'"), "");
    const std::string attributes = "getfattr -d -m - --absolute-names '" + out + "'";
    const std::string acl_before = tool_output("getfacl -cp '" + out + "'");
    const std::string attributes_before = tool_output(attributes);
    ASSERT_NE(attributes_before.find("user.origin"), std::string::npos);
    EXPECT_TRUE(exited_with(run_as(users.a, Program::Join, {"b.csv", "g.csv", "r.csv", "out.bmp"}, dir.path()), 0));
    EXPECT_TRUE(same_bytes(read_file(out), k2x2.bitmap));
    EXPECT_EQ(tool_output("getfacl -cp '" + out + "'"), acl_before);
    EXPECT_EQ(tool_output(attributes), attributes_before);

    make_files(dir.path(), {{"src.bmp", k2x2.bitmap}, {"planes", kFolder}});
    give(dir.file("src.bmp"), users.a, 0644);
    give(dir.file("planes"), users.a, 0755);
    const std::string planes = dir.file("planes");
    ASSERT_EQ(tool_output("setfacl -d -m u::rw-,g::r--,o::r--,u:" + other + ":rw- '" + planes + "'"), "");
    EXPECT_TRUE(exited_with(run_as(users.a, Program::Part, {"src.bmp", "planes/b.csv", "planes/g.csv", "planes/r.csv"}, dir.path()), 0));
    ASSERT_EQ(tool_output("touch '" + planes + "/touched'"), "");
    const std::string touched = tool_output("getfacl -c '" + planes + "/touched'");
    EXPECT_NE(touched.find("mask::rw-"), std::string::npos) << touched;
    for (const char* plane : {"b.csv", "g.csv", "r.csv"}) {
        EXPECT_EQ(tool_output("getfacl -c '" + planes + "/" + plane + "'"), touched) << plane;
    }
}

// An output named by a link in a sticky folder that others may write, the
// link another user's: open() follows it only where fs.protected_symlinks is
// off, and the run does as open() would. With the protection on, the output
// cannot be created there (and A's file behind the link stays as it was);
// with it off, the link's target is replaced and the link stays.
TEST_F(ReplacedOutputs, ALinkIsFollowedOnlyWhereOpenWouldFollowIt) {
    const Users users = test_users();
    if (users.b < 0) GTEST_SKIP() << "needs a second user: runs as root";
    UsersFolder folder(users);
    TempDir& dir = folder.dir;
    make_files(dir.path(), {{"mine.bmp", kOld}, {"public", kFolder}});
    give(dir.file("mine.bmp"), users.a, 0644);
    ASSERT_EQ(::chmod(dir.file("public").c_str(), 01777), 0);  // root's, as /tmp
    ASSERT_EQ(::symlink("../mine.bmp", dir.file("public/out.bmp").c_str()), 0);
    give(dir.file("public/out.bmp"), users.b, 0);
    const bool protected_links = tool_output("cat /proc/sys/fs/protected_symlinks") != "0\n";
    const Outcome outcome = run_as(users.a, Program::Join, {"b.csv", "g.csv", "r.csv", "public/out.bmp"}, dir.path());
    if (protected_links) {
        EXPECT_TRUE(exited_with(outcome, 6));
        EXPECT_EQ(state_of(dir.file("mine.bmp")), (FileState{kOld, 0644, static_cast<uid_t>(users.a)}));
    } else {
        EXPECT_TRUE(exited_with(outcome, 0));
        EXPECT_EQ(state_of(dir.file("mine.bmp")), (FileState{k2x2.bitmap, 0644, static_cast<uid_t>(users.a)}));
    }
    char target[64] = {};
    EXPECT_EQ(::readlink(dir.file("public/out.bmp").c_str(), target, sizeof target - 1), 11);
    EXPECT_EQ(left_over(dir.file("public"), {"out.bmp"}), std::vector<std::string>{});
}

// Two names for one plane file that does not exist yet, the second a
// dangling link to the first (ln -s x.csv link.csv): the second is refused
// with its create status, as any other file named twice, and the run leaves
// the folder as it was.
TEST_F(ReplacedOutputs, ADanglingLinkToAnEarlierNewPlaneIsRefused) {
    for (const char* target : {"x.csv", "./x.csv"}) {
        SCOPED_TRACE(target);
        TempDir dir;
        make_files(dir.path(), {{"src.bmp", k2x2.bitmap}});
        ASSERT_EQ(::symlink(target, dir.file("link.csv").c_str()), 0);
        const PartNames names{"src.bmp", "x.csv", "link.csv", "r.csv"};
        const RunResult result = run(Program::Part, names.args(), dir.path());
        EXPECT_EQ(result.status, 4);
        EXPECT_TRUE(same_console(result.output, part_echo(names) + part_opened("src.bmp") + part_opened("x.csv") +
                                                    part_same_as_other_file("link.csv")));
        struct stat status {};
        EXPECT_EQ(::lstat(dir.file("x.csv").c_str(), &status), -1);
        ASSERT_EQ(::lstat(dir.file("link.csv").c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_EQ(left_over(dir.path(), {"src.bmp", "link.csv"}), std::vector<std::string>{});
    }
}

// An output named as a descriptor's file (/dev/fd/3, /proc/self/fd/3): the
// bitmap goes into the file that descriptor 3 holds, whether or not any name
// still reaches it, and no file is made from what readlink shows for it
// ("/.../out.bmp (deleted)", "/memfd:planes (deleted)").
TEST_F(ReplacedOutputs, ADescriptorsFileIsWrittenWhereTheDescriptorPoints) {
    struct Kind {
        const char* what;
        const char* output;
        bool memory_file;
    };
    for (const Kind& kind : {Kind{"an unlinked file as /dev/fd/3", "/dev/fd/3", false},
                             Kind{"an unlinked file as /proc/self/fd/3", "/proc/self/fd/3", false},
                             Kind{"a memfd as /dev/fd/3", "/dev/fd/3", true}}) {
        SCOPED_TRACE(kind.what);
        TempDir dir;
        make_files(dir.path(), {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}});
        int descriptor = -1;
        if (kind.memory_file) {
            descriptor = ::memfd_create("planes", MFD_CLOEXEC);
        } else {
            descriptor = ::open(dir.file("out.bmp").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(::unlink(dir.file("out.bmp").c_str()), 0);
        }
        ASSERT_GE(descriptor, 0);
        ChildRun run = child_run(Program::Join, {"b.csv", "g.csv", "r.csv", kind.output}, dir.path());
        run.descriptor_3 = descriptor;
        EXPECT_TRUE(exited_with(run_child(run), 0));
        std::string written(k2x2.bitmap.size() + 16, '\0');
        const ssize_t count = ::pread(descriptor, written.data(), written.size(), 0);
        written.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        ::close(descriptor);
        EXPECT_TRUE(same_bytes(written, k2x2.bitmap));
        EXPECT_EQ(left_over(dir.path(), {"b.csv", "g.csv", "r.csv"}), std::vector<std::string>{});
    }
}

// quiltpart's three planes are replaced as one set. A rename of the set
// that fails (the first, second or third) puts back those already renamed,
// and a SIGTERM that comes at a rename waits for the last: the folder then
// holds the whole old set or the whole new one, and nothing else. Old planes
// that did not exist are no planes afterwards.
TEST_F(ReplacedOutputs, ThePlanesAreReplacedAsOneSet) {
    const PartNames names;
    const Files new_set = {{"src.bmp", k2x2.bitmap}, {"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}};
    for (const bool planes_existed : {true, false}) {
        const Files before = planes_existed ? Files{{"src.bmp", k2x2.bitmap}, {"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}}
                                            : Files{{"src.bmp", k2x2.bitmap}};
        for (int rename = 1; rename <= 3; ++rename) {
            for (const char* does : {"fail", "signal"}) {
                SCOPED_TRACE(std::string(planes_existed ? "old planes, " : "no planes, ") + does + " at rename " +
                             std::to_string(rename));
                TempDir dir;
                make_files(dir.path(), before);
                ChildRun run = child_run(Program::Part, names.args(), dir.path());
                run.environment = {std::string("LD_PRELOAD=") + QUILT_RENAME_SHIM,
                                   "QUILT_RENAME_NUMBER=" + std::to_string(rename), std::string("QUILT_RENAME_DOES=") + does};
                const Outcome outcome = run_child(run);
                if (std::string(does) == "fail") {
                    const std::string& failed = rename == 1 ? names.blue : rename == 2 ? names.green : names.red;
                    EXPECT_TRUE(exited_with(outcome, 10));
                    EXPECT_TRUE(ends_with(outcome.output, part_replace_failed(failed)));
                    EXPECT_EQ(listing(dir.path()), before);
                } else {
                    EXPECT_TRUE(ended_by(outcome, SIGTERM));
                    EXPECT_EQ(listing(dir.path()), new_set);
                }
            }
        }
    }
}

// A plane from a pipe that is still open after its last row: the run puts
// the bitmap in place and ends without waiting for the pipe's end, whether
// its producer sends nothing more (it waits for the bitmap) or sends lines
// without end (yes). It counts no lines past the last row, and says that
// more may follow. A pipe closed after one more line gets that line counted.
TEST_F(ReplacedOutputs, APlanePipeLeftOpenIsNotWaitedFor) {
    const JoinNames names;
    const std::string extra = "0,0\r\n";
    {
        SCOPED_TRACE("held open after one more line");
        TempDir dir;
        make_files(dir.path(), {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"out.bmp", kOld}});
        Fifo red(dir, "r.csv");
        StartedChild join = start_child(child_run(Program::Join, names.args(), dir.path()));
        ASSERT_TRUE(red.open(join));
        red.offer(k2x2.red + extra);
        const Outcome outcome = wait_for(join);
        red.close();
        EXPECT_TRUE(exited_with(outcome, 0));
        EXPECT_TRUE(same_console(outcome.output, join_repaired_run(names, 2, 2, "", join_more_rows_may_follow("r.csv", 2))));
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), k2x2.bitmap));
        EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("closed after one more line (a pipe as standard input, written and closed first)");
        TempDir dir;
        make_files(dir.path(), {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}});
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        const std::string red = k2x2.red + extra;
        ASSERT_EQ(::write(pipe_ends[1], red.data(), red.size()), static_cast<ssize_t>(red.size()));
        ::close(pipe_ends[1]);
        const JoinNames piped{"b.csv", "g.csv", "/dev/stdin", "out.bmp"};
        ChildRun run = child_run(Program::Join, piped.args(), dir.path());
        run.input_kind = InputKind::Descriptor;
        run.input_descriptor = pipe_ends[0];
        const Outcome outcome = run_child(run);
        ::close(pipe_ends[0]);
        EXPECT_TRUE(exited_with(outcome, 0));
        EXPECT_TRUE(same_console(outcome.output, join_repaired_run(piped, 2, 2, "", join_more_rows("/dev/stdin", 1, 4, "0,0", 2))));
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), k2x2.bitmap));
    }
    {
        SCOPED_TRACE("lines without end (yes)");
        TempDir dir;
        make_files(dir.path(), {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}});
        Fifo red(dir, "r.csv");
        const pid_t producer = ::fork();
        if (producer == 0) {
            ::execl("/bin/sh", "sh", "-c", "cd \"$1\" && { printf '2,2\\r\\n'; yes 0,0; } > r.csv", "sh", dir.path().c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const Outcome outcome = run_child(child_run(Program::Join, names.args(), dir.path()));
        int producer_status = 0;
        ::waitpid(producer, &producer_status, 0);  // yes ends by SIGPIPE once the run has closed the pipe
        EXPECT_TRUE(exited_with(outcome, 0));
        EXPECT_TRUE(same_console(outcome.output, join_repaired_run(names, 2, 2, "", join_more_rows_may_follow("r.csv", 2))));
        // The 2 x 2 image with no red: rows of 8 bytes (two pixels, blue
        // green red, and two pad bytes) after the 54 bytes of headers.
        std::string no_red = k2x2.bitmap;
        for (const std::size_t at : {56u, 59u, 64u, 67u}) no_red[at] = '\0';
        EXPECT_TRUE(same_bytes(read_file(dir.file("out.bmp")), no_red));
        EXPECT_EQ(left_over(dir.path(), kJoinFiles), std::vector<std::string>{});
    }
}

// A plane that cannot be written ends quiltpart while its source, a FIFO
// that its writer keeps open, has sent a third of the image and nothing
// more: the run ends with the failure, not waiting for the rest, whether a
// worker then waits in its read of the FIFO or the run, with none (one
// processor), has written the block it read before reading the next. The
// third holds more than one of quiltpart's blocks of rows (192 KiB of
// pixels). A run still going after 20 s is killed, and fails here.
TEST_F(ReplacedOutputs, AFailedWriteIsNotHeldUpByASourceThatWaits) {
    constexpr std::uint32_t kWidth = 1030;
    constexpr std::uint32_t kRowsABlock = 192 * 1024 / (3 * kWidth);
    const PartNames names{"src.bmp", "b.csv", "/dev/full", "r.csv"};
    const std::vector<std::string> files = {"src.bmp", "b.csv", "r.csv"};
    TempDir dir;
    make_files(dir.path(), {{"b.csv", kOld}, {"r.csv", kOld}});
    ChildRun run = child_run(Program::Part, names.args(), dir.path());
    run.time_limit_seconds = 20;
    HeldRun part(dir, "src.bmp", run, bitmap24(kWidth, 4 * kRowsABlock, patterned_rows(kWidth, 4 * kRowsABlock)));
    const Outcome outcome = part.wait();
    EXPECT_TRUE(exited_with(outcome, 10));
    EXPECT_TRUE(ends_with(outcome.output, part_write_failed("/dev/full")));
    for (const char* plane : {"b.csv", "r.csv"}) EXPECT_TRUE(same_bytes(read_file(dir.file(plane)), kOld));
    EXPECT_EQ(left_over(dir.path(), files), std::vector<std::string>{});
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
        ChildRun run = child_run(scan.program, scan.args, dir.path());
        run.address_space_limit = limit;
        const Outcome outcome = run_child(run);
        const std::string& console = outcome.output;
        const std::string& error_text = outcome.errors;
        if (outcome.exited && outcome.status == 127 &&
            error_text.find("error while loading shared libraries") != std::string::npos) {
            EXPECT_EQ(console, "");
            EXPECT_EQ(listing(dir.path()), scan.before);
            continue;
        }
        EXPECT_EQ(error_text, "");
        ASSERT_TRUE(outcome.exited) << ending_of(outcome);
        if (outcome.status == 0) {
            ++completed;
            EXPECT_TRUE(same_console(console, scan.completed_console));
            EXPECT_EQ(listing(dir.path()), scan.completed);
        } else {
            ++out_of_memory;
            EXPECT_EQ(outcome.status, scan.out_of_memory_status);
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
        // A 2 x 2 image takes quiltpart too little memory for any limit that
        // lets it start to stop it; a block of 64 rows of 1024 pixels does.
        const Example image = example_of(1024, patterned_rows(1024, 64));
        const Files before = {{"src.bmp", image.bitmap}, {"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}};
        scan_memory_limits({Program::Part, PartNames{}.args(), before, part_completed_run(PartNames{}, 1024, 64),
                            {{"src.bmp", image.bitmap}, {"b.csv", image.blue}, {"g.csv", image.green},
                             {"r.csv", image.red}},
                            12});
    }
}

// ---- Files that cannot be renamed over keep their bytes until the run has
// succeeded; a passing failure ends the run before any file is touched.

// The environment that preloads the rename shim (rename_shim.cpp).
std::vector<std::string> shim_environment(std::vector<std::string> settings) {
    settings.insert(settings.begin(), std::string("LD_PRELOAD=") + QUILT_RENAME_SHIM);
    return settings;
}

ino_t inode_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Every limit on open files (ulimit -n) from 3 to 16: a run ends with status
// 0 and whole new files, or with the status and text of the file it could
// not open or create and every old file as it was; none is ever truncated.
TEST_F(ReplacedOutputs, AnyDescriptorLimitLeavesTheOldFilesOrWholeNewOnes) {
#ifdef QUILT_SANITIZED
    GTEST_SKIP() << "the sanitizers' leak check at the end opens descriptors of its own";
#endif
    const Files planes = {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}};
    struct Case {
        const char* label;
        Program program;
        std::vector<std::string> args;
        Files before;
        Files completed;
        std::vector<std::pair<int, std::string>> failures;  // each status a run may end with, and its text
    };
    const Case cases[] = {
        {"quiltpart", Program::Part, PartNames{}.args(),
         {{"src.bmp", k2x2.bitmap}, {"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}}, with(planes, {{"src.bmp", k2x2.bitmap}}),
         {{2, part_source_open_failed("src.bmp")}, {3, open_failed("b.csv")}, {4, open_failed("g.csv")},
          {5, open_failed("r.csv")}}},
        {"quiltjoin", Program::Join, kJoinFiles, with(planes, {{"out.bmp", kOld}}), with(planes, {{"out.bmp", k2x2.bitmap}}),
         {{3, open_failed("b.csv")}, {4, open_failed("g.csv")}, {5, open_failed("r.csv")},
          {6, join_output_open_failed("out.bmp")}}},
    };
    for (const Case& c : cases) {
        int completed = 0;
        int failed = 0;
        for (std::uint64_t limit = 3; limit <= 16; ++limit) {
            SCOPED_TRACE(std::string(c.label) + ", ulimit -n " + std::to_string(limit));
            TempDir dir;
            make_files(dir.path(), c.before);
            for (const auto& [name, bytes] : c.before) {
                if (bytes == kOld) {
                    ASSERT_EQ(::setxattr(dir.file(name).c_str(), "user.note", "kept", 4, 0), 0);
                }
            }
            ChildRun run = child_run(c.program, c.args, dir.path());
            run.descriptor_limit = limit;
            const Outcome outcome = run_child(run);
            ASSERT_TRUE(outcome.exited) << ending_of(outcome);
            if (outcome.status == 127 && outcome.errors.find("error while loading shared libraries") != std::string::npos) {
                EXPECT_EQ(listing(dir.path()), c.before);  // too few for the loader to start the program
                continue;
            }
            if (outcome.status == 0) {
                ++completed;
                EXPECT_EQ(listing(dir.path()), c.completed);
                continue;
            }
            ++failed;
            EXPECT_EQ(listing(dir.path()), c.before);
            bool known = false;
            for (const auto& [status, text] : c.failures) {
                if (status != outcome.status) continue;
                known = true;
                EXPECT_NE(outcome.output.find(text), std::string::npos) << readable(outcome.output);
            }
            EXPECT_TRUE(known) << "status " << outcome.status << ": " << readable(outcome.output);
        }
        EXPECT_GT(completed, 0) << c.label;
        EXPECT_GT(failed, 0) << c.label;
    }
}

// Giving the new file the old one's extended attributes fails (the shim's
// fsetxattr): for a passing reason the run ends with the file's create
// status and its usual text, the old file untouched and nothing left; where
// the attributes cannot be given at all (EPERM, ENOTSUP), the file is copied
// into at the end instead, so that it keeps them: the same inode, new bytes.
TEST_F(ReplacedOutputs, AnAttributeCopyThatFailsForAPassingReasonEndsTheRun) {
    struct Program_ {
        const char* label;
        Program program;
        std::vector<std::string> args;
        Files inputs;
        std::string output;  // the first output, the one that fails
        Files written;
        int status;
        std::string text;
    };
    const Program_ programs[] = {
        {"quiltpart", Program::Part, PartNames{}.args(), {{"src.bmp", k2x2.bitmap}}, "b.csv",
         {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}}, 3, open_failed("b.csv")},
        {"quiltjoin", Program::Join, kJoinFiles, {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}},
         "out.bmp", {{"out.bmp", k2x2.bitmap}}, 6, join_output_open_failed("out.bmp")},
    };
    const struct {
        const char* name;
        int error;
        bool passing;
    } errors[] = {{"EMFILE", EMFILE, true}, {"ENFILE", ENFILE, true}, {"ENOMEM", ENOMEM, true},
                  {"ENOSPC", ENOSPC, true}, {"EDQUOT", EDQUOT, true}, {"EIO", EIO, true},
                  {"E2BIG", E2BIG, true},   {"EPERM", EPERM, false}, {"ENOTSUP", ENOTSUP, false}};
    for (const Program_& p : programs) {
        for (const auto& error : errors) {
            SCOPED_TRACE(std::string(p.label) + ", " + error.name);
            TempDir dir;
            Files before = p.inputs;
            for (const auto& [name, bytes] : p.written) before[name] = kOld;
            make_files(dir.path(), before);
            const std::string note(600, 'n');
            for (const auto& [name, bytes] : p.written) {
                ASSERT_EQ(::setxattr(dir.file(name).c_str(), "user.note", note.data(), note.size(), 0), 0);
            }
            const ino_t inode = inode_of(dir.file(p.output));
            ChildRun run = child_run(p.program, p.args, dir.path());
            run.environment = shim_environment({"QUILT_XATTR_FAILS=" + std::to_string(error.error)});
            const Outcome outcome = run_child(run);
            if (error.passing) {
                EXPECT_TRUE(exited_with(outcome, p.status));
                EXPECT_NE(outcome.output.find(p.text), std::string::npos) << readable(outcome.output);
                EXPECT_EQ(listing(dir.path()), before);
            } else {
                EXPECT_TRUE(exited_with(outcome, 0)) << readable(outcome.output);
                EXPECT_EQ(listing(dir.path()), with(p.inputs, p.written));
                EXPECT_EQ(inode_of(dir.file(p.output)), inode);
                char kept[700] = {};
                EXPECT_EQ(::getxattr(dir.file(p.output).c_str(), "user.note", kept, sizeof kept), 600);
            }
        }
    }
}

// A small tmpfs, mounted for one test on a folder of its own (root only),
// and unmounted when the test is done with it.
class SmallTmpfs {
public:
    SmallTmpfs(const std::string& folder, const std::string& options) : folder_(folder) {
        mounted_ = tool_output("mount -t tmpfs -o " + options + " tmpfs '" + folder + "' 2>&1") == "";
    }
    ~SmallTmpfs() {
        if (mounted_) tool_output("umount '" + folder_ + "'");
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// The same on a real file system: a tmpfs with room for the temporary file
// (an inode) but not for a copy of the old file's 600-byte attribute, and
// for quiltjoin no room for the whole bitmap either. The run ends with the
// create status, the old files as they were.
TEST_F(ReplacedOutputs, OnASmallTmpfsAnAttributeWithoutRoomEndsTheRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "mount -t tmpfs needs root";
    const Example large = example_of(160, patterned_rows(160, 160));  // a bitmap of 76 854 bytes
    const struct {
        const char* label;
        Program program;
        std::vector<std::string> args;
        Files inputs;
        std::vector<std::string> outputs;  // on the tmpfs, the first with the attribute
        const char* options;
        int status;
        std::string text;
    } cases[] = {
        {"quiltpart", Program::Part, {"src.bmp", "t/b.csv", "t/g.csv", "t/r.csv"}, {{"src.bmp", k2x2.bitmap}},
         {"b.csv", "g.csv", "r.csv"}, "size=1m,nr_inodes=6", 3, open_failed("t/b.csv")},
        {"quiltjoin", Program::Join, {"b.csv", "g.csv", "r.csv", "t/out.bmp"},
         {{"b.csv", large.blue}, {"g.csv", large.green}, {"r.csv", large.red}}, {"out.bmp"}, "size=64k,nr_inodes=4", 6,
         join_output_open_failed("t/out.bmp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        make_files(dir.path(), with(c.inputs, {{"t", kFolder}}));
        const SmallTmpfs tmpfs(dir.file("t"), c.options);
        ASSERT_TRUE(tmpfs.mounted());
        Files before = with(c.inputs, {{"t", kFolder}});
        for (const std::string& output : c.outputs) {
            write_file(dir.file("t/" + output), kOld);
            before["t/" + output] = kOld;
        }
        const std::string note(600, 'n');
        ASSERT_EQ(::setxattr(dir.file("t/" + c.outputs[0]).c_str(), "user.note", note.data(), note.size(), 0), 0);
        const Outcome outcome = run_child(child_run(c.program, c.args, dir.path()));
        EXPECT_TRUE(exited_with(outcome, c.status)) << readable(outcome.output);
        EXPECT_NE(outcome.output.find(c.text), std::string::npos) << readable(outcome.output);
        EXPECT_EQ(listing(dir.path()), before);
    }
}

// A plane file that cannot be renamed over, as each kind of folder and owner
// gives one: a run whose source (a pipe) ends early leaves it, and the other
// two, as they were, and nothing in the folder; a whole run then puts the
// new bytes into the file itself, which keeps its inode, links and owner.
TEST_F(ReplacedOutputs, AFileWrittenInPlaceKeepsItsBytesUntilTheRunHasSucceeded) {
    const Users users = test_users();
    struct Row {
        const char* what;
        bool needs_root;  // a second user, or chattr
        bool folder_owner_is_b;
        mode_t folder_mode;
        bool blue_owner_is_b;
        mode_t blue_mode;
        bool blue_linked;     // a second hard link, d/b-link.csv
        bool append_only;     // chattr +a on the folder
    };
    const Row rows[] = {
        {"a file with a second hard link", false, false, 0755, false, 0644, true, false},
        {"another user's file in a sticky folder", true, true, 01777, true, 0666, false, false},
        {"a file whose owner cannot be kept", true, false, 0755, true, 0666, false, false},
        {"a folder that takes no new file", false, false, 0555, false, 0644, false, false},
        {"an append-only folder", true, false, 0755, false, 0644, false, true},
    };
    const std::string short_source = k2x2.bitmap.substr(0, k2x2.bitmap.size() - 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needs_root && users.b < 0) continue;
        if (!row.needs_root && row.folder_mode == 0555 && users.b < 0 && ::geteuid() == 0) continue;
        UsersFolder folder(users);
        TempDir& dir = folder.dir;
        make_files(dir.path(), {{"d", kFolder}, {"d/b.csv", kOld}, {"d/g.csv", kOld}, {"d/r.csv", kOld}});
        const int blue_owner = row.blue_owner_is_b ? users.b : users.a;
        give(dir.file("d/b.csv"), blue_owner, row.blue_mode);
        give(dir.file("d/g.csv"), users.a, 0644);
        give(dir.file("d/r.csv"), users.a, 0644);
        std::vector<std::string> names = {"b.csv", "g.csv", "r.csv"};
        if (row.blue_linked) {
            ASSERT_EQ(::link(dir.file("d/b.csv").c_str(), dir.file("d/b-link.csv").c_str()), 0);
            names.push_back("b-link.csv");
        }
        give(dir.file("d"), row.folder_owner_is_b ? users.b : users.a, row.folder_mode);
        if (row.append_only) {
            ASSERT_EQ(tool_output("chattr +a '" + dir.file("d") + "'"), "");
        }
        const ino_t inode = inode_of(dir.file("d/b.csv"));
        const PartNames planes{"src.fifo", "d/b.csv", "d/g.csv", "d/r.csv"};
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(whole ? "the whole source" : "a source that ends early");
            ChildRun run = child_run(Program::Part, planes.args(), dir.path());
            run.user = users.b >= 0 ? users.a : -1;
            Fifo source(dir, "src.fifo", run.user);
            StartedChild part = start_child(run);
            ASSERT_TRUE(source.open(part));
            source.offer(whole ? k2x2.bitmap : short_source);
            source.close();
            const Outcome outcome = wait_for(part);
            ASSERT_EQ(::unlink(dir.file("src.fifo").c_str()), 0);
            EXPECT_TRUE(exited_with(outcome, whole ? 0 : 9)) << readable(outcome.output);
            EXPECT_EQ(state_of(dir.file("d/b.csv")),
                      (FileState{whole ? k2x2.blue : kOld, row.blue_mode, static_cast<uid_t>(blue_owner)}));
            EXPECT_TRUE(same_bytes(read_file(dir.file("d/g.csv")), whole ? k2x2.green : kOld));
            EXPECT_TRUE(same_bytes(read_file(dir.file("d/r.csv")), whole ? k2x2.red : kOld));
            if (row.blue_linked) {
                EXPECT_TRUE(same_bytes(read_file(dir.file("d/b-link.csv")), whole ? k2x2.blue : kOld));
            }
            EXPECT_EQ(inode_of(dir.file("d/b.csv")), inode);
            EXPECT_EQ(left_over(dir.file("d"), names), std::vector<std::string>{});
        }
        if (row.append_only) tool_output("chattr -a '" + dir.file("d") + "'");
        ::chmod(dir.file("d").c_str(), 0755);
    }
}

// A plane name with no file when the run starts that has one when the set
// is put in place (another program made it while the run read its rows)
// keeps that file: the run puts back the plane it had put in place, says
// that it could not replace the other and ends with its write-failure
// status. A file system that takes "g.csv" and "G.CSV" for one name refuses
// the second of two new planes so too.
TEST_F(ReplacedOutputs, ANewNameThatAnotherProgramTakesMeanwhileKeepsItsFile) {
    TempDir dir;
    HeldRun held(dir, "src.fifo", child_run(Program::Part, PartNames{"src.fifo", "b.csv", "g.csv", "r.csv"}.args(), dir.path()),
                 kHeld.bitmap);
    const auto temporaries = [&] { return left_over(dir.path(), {"src.fifo"}).size(); };
    for (int step = 0; step < 6000 && temporaries() < 3 && !held.child().has_ended(); ++step) ::usleep(10000);
    ASSERT_EQ(temporaries(), 3u) << "the run's three temporary files";
    make_files(dir.path(), {{"g.csv", kOld}});
    held.release();
    const Outcome outcome = held.wait();
    EXPECT_TRUE(exited_with(outcome, 10)) << readable(outcome.output);
    EXPECT_TRUE(ends_with(outcome.output, part_replace_failed("g.csv")));
    EXPECT_TRUE(same_bytes(read_file(dir.file("g.csv")), kOld));
    EXPECT_EQ(left_over(dir.path(), {"src.fifo", "g.csv"}), std::vector<std::string>{});
}

// The copy into a file written in place fails (the shim's copy_file_range,
// pwrite and ftruncate): the planes renamed already are put back, the run says that it
// could not replace the file and ends with its write-failure status, and the
// file holds at most a first part of its new bytes, its old ones after them.
TEST_F(ReplacedOutputs, AFailedCopyIntoPlacePutsTheRenamedPlanesBack) {
    TempDir dir;
    make_files(dir.path(), {{"src.bmp", k2x2.bitmap}, {"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}});
    ASSERT_EQ(::link(dir.file("b.csv").c_str(), dir.file("b-link.csv").c_str()), 0);
    ChildRun run = child_run(Program::Part, PartNames{}.args(), dir.path());
    run.environment = shim_environment({"QUILT_COPY_FAILS=1"});
    const Outcome outcome = run_child(run);
    EXPECT_TRUE(exited_with(outcome, 10));
    EXPECT_TRUE(ends_with(outcome.output, part_replace_failed("b.csv")));
    const std::string blue = read_file(dir.file("b.csv"));
    bool new_then_old = false;
    for (std::size_t k = 0; k <= k2x2.blue.size() && !new_then_old; ++k) {
        new_then_old = blue == k2x2.blue.substr(0, k) + (k < kOld.size() ? kOld.substr(k) : "");
    }
    EXPECT_TRUE(new_then_old) << readable(blue);
    EXPECT_TRUE(same_bytes(read_file(dir.file("g.csv")), kOld));
    EXPECT_TRUE(same_bytes(read_file(dir.file("r.csv")), kOld));
    EXPECT_EQ(left_over(dir.path(), {"src.bmp", "b.csv", "b-link.csv", "g.csv", "r.csv"}), std::vector<std::string>{});
}

// ---- One run at a time on one set, and readers see one set. The shim
// slows the run's second rename (its blue plane is new then, green and red
// still old) and marks the moment; the test starts the other run then.

// Waits until the shim has made `mark`.
::testing::AssertionResult mark_appears(const std::string& mark, const StartedChild& child) {
    for (int step = 0; step < 6000; ++step) {
        if (::access(mark.c_str(), F_OK) == 0) return ::testing::AssertionSuccess();
        if (child.has_ended()) return ::testing::AssertionFailure() << "the run ended before its slowed rename";
        ::usleep(10000);
    }
    return ::testing::AssertionFailure() << "no slowed rename in a minute";
}

// A second image of the 2 x 2 example's size, with other pixels.
const Example& other_2x2() {
    static const Example other = example_of(2, patterned_rows(2, 2));
    return other;
}

ChildRun slowed_part(const TempDir& dir, const std::string& source) {
    ChildRun run = child_run(Program::Part, {source, "b.csv", "g.csv", "r.csv"}, dir.path());
    run.environment = shim_environment({"QUILT_RENAME_NUMBER=2", "QUILT_RENAME_DOES=slow",
                                        "QUILT_RENAME_MARK=" + dir.file("mark")});
    return run;
}

// Two quiltpart runs of different images on one set of names, the second
// started while the first is between its renames: both end with status 0,
// and the planes are all of one image.
TEST_F(ReplacedOutputs, TwoRunsOnOneSetEndAsOneWholeSet) {
    ASSERT_NE(other_2x2().blue, k2x2.blue);
    TempDir dir;
    make_files(dir.path(), {{"a.bmp", k2x2.bitmap}, {"b.bmp", other_2x2().bitmap}, {"b.csv", kOld}, {"g.csv", kOld},
                            {"r.csv", kOld}});
    StartedChild first = start_child(slowed_part(dir, "a.bmp"));
    ASSERT_TRUE(mark_appears(dir.file("mark"), first));
    const Outcome second = run_child(child_run(Program::Part, {"b.bmp", "b.csv", "g.csv", "r.csv"}, dir.path()));
    EXPECT_TRUE(exited_with(wait_for(first), 0));
    EXPECT_TRUE(exited_with(second, 0));
    const Files planes = {{"b.csv", read_file(dir.file("b.csv"))}, {"g.csv", read_file(dir.file("g.csv"))},
                          {"r.csv", read_file(dir.file("r.csv"))}};
    const Files of_a = {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}};
    const Files of_b = {{"b.csv", other_2x2().blue}, {"g.csv", other_2x2().green}, {"r.csv", other_2x2().red}};
    EXPECT_TRUE(planes == of_a || planes == of_b) << "planes of two images: blue " << (planes.at("b.csv") == of_a.at("b.csv") ? "A" : "B")
                                                  << ", green " << (planes.at("g.csv") == of_a.at("g.csv") ? "A" : "B")
                                                  << ", red " << (planes.at("r.csv") == of_a.at("r.csv") ? "A" : "B");
    EXPECT_EQ(left_over(dir.path(), {"a.bmp", "b.bmp", "b.csv", "g.csv", "r.csv", "mark"}), std::vector<std::string>{});
}

// quiltjoin run while quiltpart is between the renames of the planes it
// reads: it joins one set, the old or the new, with status 0.
TEST_F(ReplacedOutputs, AReaderDuringAReplacementJoinsOneSet) {
    TempDir dir;
    make_files(dir.path(), {{"src.bmp", other_2x2().bitmap}, {"b.csv", k2x2.blue}, {"g.csv", k2x2.green},
                            {"r.csv", k2x2.red}});
    StartedChild part = start_child(slowed_part(dir, "src.bmp"));
    ASSERT_TRUE(mark_appears(dir.file("mark"), part));
    const Outcome join = run_child(child_run(Program::Join, kJoinFiles, dir.path()));
    EXPECT_TRUE(exited_with(wait_for(part), 0));
    EXPECT_TRUE(exited_with(join, 0)) << readable(join.output);
    const std::string joined = read_file(dir.file("out.bmp"));
    EXPECT_TRUE(joined == k2x2.bitmap || joined == other_2x2().bitmap)
        << "neither image: " << same_bytes(joined, other_2x2().bitmap).message();
}

// A folder held by another run (here the test: flock, as a run takes it)
// for longer than a run waits: the run ends after ten seconds with the
// status of the output it could not replace and a text that says so, every
// file as it was.
TEST_F(ReplacedOutputs, ARunWaitsForAnotherAtMostTenSeconds) {
    const struct {
        const char* what;
        Program program;
        std::vector<std::string> args;
        const char* locked;
        int status;
        std::string text;
    } rows[] = {
        {"quiltpart, the planes' folder", Program::Part, {"src.bmp", "out/b.csv", "out/g.csv", "out/r.csv"}, "out", 3,
         another_run_replacing("out/b.csv")},
        {"quiltjoin, the output's folder", Program::Join, {"in/b.csv", "in/g.csv", "in/r.csv", "out/out.bmp"}, "out", 8,
         another_run_replacing("out/out.bmp")},
        {"quiltjoin, the planes' folder", Program::Join, {"in/b.csv", "in/g.csv", "in/r.csv", "out/out.bmp"}, "in", 8,
         another_run_replacing("in/b.csv")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const Files before = {{"src.bmp", k2x2.bitmap}, {"in", kFolder}, {"in/b.csv", k2x2.blue}, {"in/g.csv", k2x2.green},
                              {"in/r.csv", k2x2.red}, {"out", kFolder}, {"out/b.csv", kOld}, {"out/g.csv", kOld},
                              {"out/r.csv", kOld}, {"out/out.bmp", kOld}};
        make_files(dir.path(), before);
        const int held = ::open(dir.file(row.locked).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = run_child(child_run(row.program, row.args, dir.path()));
        const auto waited = std::chrono::steady_clock::now() - start;
        ::close(held);
        EXPECT_TRUE(exited_with(outcome, row.status));
        EXPECT_TRUE(ends_with(outcome.output, row.text));
        EXPECT_GE(waited, std::chrono::milliseconds(9500));
        EXPECT_EQ(listing(dir.path()), before);
    }
}

// A set whose old files can be given no second name (the shim's linkat
// fails, as on a file system without hard links), and its green plane made
// append-only while the run writes: the run is refused before its first
// rename, and the whole old set stays. (chattr: root only.)
TEST_F(ReplacedOutputs, ASetWithNothingToPutBackIsCheckedBeforeTheFirstRename) {
    if (::geteuid() != 0) GTEST_SKIP() << "chattr +a needs root";
    const std::vector<std::string> files = {"src.bmp", "b.csv", "g.csv", "r.csv"};
    TempDir dir;
    make_files(dir.path(), {{"b.csv", kOld}, {"g.csv", kOld}, {"r.csv", kOld}});
    ChildRun run = child_run(Program::Part, files, dir.path());
    run.environment = shim_environment({"QUILT_LINK_FAILS=1"});
    HeldRun part(dir, "src.bmp", run, kHeld.bitmap);
    ASSERT_TRUE(temporary_appears(dir.path(), part.child()));
    ASSERT_EQ(tool_output("chattr +a '" + dir.file("g.csv") + "'"), "");
    part.release();
    const Outcome outcome = part.wait();
    tool_output("chattr -a '" + dir.file("g.csv") + "'");
    EXPECT_TRUE(exited_with(outcome, 10));
    EXPECT_TRUE(ends_with(outcome.output, part_replace_failed("g.csv")));
    for (const char* plane : {"b.csv", "g.csv", "r.csv"}) EXPECT_TRUE(same_bytes(read_file(dir.file(plane)), kOld)) << plane;
    EXPECT_EQ(left_over(dir.path(), files), std::vector<std::string>{});
}

// ---- Permissions never widen: in a folder whose default ACL lets another
// user in, a replaced file that had no ACL has none afterwards (getfacl
// prints what it printed before), and its mode stays.
TEST_F(ReplacedOutputs, AReplacedFileKeepsExactlyItsOwnAccessList) {
    const Users users = test_users();
    const std::string other = std::to_string(users.a + 1);
    const struct {
        const char* label;
        Program program;
        std::vector<std::string> args;
        std::vector<std::string> outputs;
    } cases[] = {
        {"quiltpart", Program::Part, {"src.bmp", "d/b.csv", "d/g.csv", "d/r.csv"}, {"d/b.csv", "d/g.csv", "d/r.csv"}},
        {"quiltjoin", Program::Join, {"b.csv", "g.csv", "r.csv", "d/out.bmp"}, {"d/out.bmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UsersFolder folder(users);
        TempDir& dir = folder.dir;
        make_files(dir.path(), {{"src.bmp", k2x2.bitmap}, {"d", kFolder}});
        give(dir.file("src.bmp"), users.a, 0644);
        give(dir.file("d"), users.a, 0755);
        std::vector<std::string> acl_before;
        for (const std::string& output : c.outputs) {
            write_file(dir.file(output), kOld);
            give(dir.file(output), users.a, 0640);
            acl_before.push_back(tool_output("getfacl -cp '" + dir.file(output) + "'"));
        }
        ASSERT_EQ(tool_output("setfacl -d -m u::rwx,g::r-x,o::---,u:" + other + ":rwx '" + dir.file("d") + "'"), "");
        EXPECT_TRUE(exited_with(run_as(users.a, c.program, c.args, dir.path()), 0));
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            const std::string path = dir.file(c.outputs[i]);
            EXPECT_EQ(tool_output("getfacl -cp '" + path + "'"), acl_before[i]) << c.outputs[i];
            EXPECT_EQ(state_of(path).mode, 0640u) << c.outputs[i];
        }
    }
}

}  // namespace
