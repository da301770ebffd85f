// The child runner itself: children start as a shell would start them,
// whatever this test process does with its signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "child_process.h"

namespace {

using namespace support;

// A line of /proc/self/status, e.g. "SigIgn:\t0000000000000000".
std::string status_field(const std::string& status, const std::string& name) {
    const std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return "<no " + name + ">";
    const std::size_t start = status.find_first_not_of(" \t", at + name.size() + 2);
    return status.substr(start, status.find('\n', start) - start);
}

TEST(ChildProcess, ChildrenStartWithNoSignalIgnoredOrBlocked) {
    // This process ignores SIGPIPE (the runner sees to it) and blocks SIGUSR1
    // here; neither may reach the child.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t saved;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &saved), 0);
    ChildRun run;
    run.command = {"/bin/cat", "/proc/self/status"};
    const Outcome outcome = run_child(run);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!outcome.exited || outcome.output.empty()) GTEST_SKIP() << "no /proc here";
    EXPECT_EQ(status_field(outcome.output, "SigIgn"), "0000000000000000");
    EXPECT_EQ(status_field(outcome.output, "SigBlk"), "0000000000000000");
}

TEST(ChildProcess, IgnoredSignalsAreTheOnlyOnesIgnored) {
    ChildRun run;
    run.command = {"/bin/cat", "/proc/self/status"};
    run.ignored_signals = {SIGHUP, SIGUSR1};
    const Outcome outcome = run_child(run);
    if (!outcome.exited || outcome.output.empty()) GTEST_SKIP() << "no /proc here";
    EXPECT_EQ(status_field(outcome.output, "SigIgn"), "0000000000000201");  // bits 1 and 10, counted from 1
    EXPECT_EQ(status_field(outcome.output, "SigBlk"), "0000000000000000");
}

// The limits, and as root the user (with no other group): what the shell's
// ulimit and id say in the child.
TEST(ChildProcess, TheChildHasItsLimitsAndUser) {
    const bool as_root = ::geteuid() == 0;
    ChildRun run;
    run.command = {"sh", "-c", as_root ? "ulimit -v; ulimit -n; ulimit -c; id -u; id -G" : "ulimit -v; ulimit -n; ulimit -c"};
    run.address_space_limit = 512u << 20;
    run.descriptor_limit = 40;
    if (as_root) run.user = 61001;
    const Outcome outcome = run_child(run);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << ending_of(outcome) << outcome.errors;
    EXPECT_EQ(outcome.output, std::string("524288\n40\n0\n") + (as_root ? "61001\n61001\n" : ""));
}

// A child that a test stops waiting for (a failed assertion) does not
// outlive it.
TEST(ChildProcess, AChildNeverWaitedForIsKilled) {
    pid_t pid = -1;
    {
        ChildRun run;
        run.command = {"sleep", "30"};
        const StartedChild child = start_child(run);
        pid = child.pid();
        EXPECT_FALSE(child.has_ended());
    }
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, WritingToAClosedPipeKillsTheChild) {
    ChildRun run;
    run.command = {"yes"};
    run.output_kind = OutputKind::ClosedPipe;
    run.time_limit_seconds = 20;
    const Outcome outcome = run_child(run);
    EXPECT_FALSE(outcome.exited) << ending_of(outcome);
    EXPECT_EQ(outcome.signal, SIGPIPE) << ending_of(outcome);
}

TEST(ChildProcess, ThisProcessSurvivesAChildThatReadsNothing) {
    // 1 MiB is far more than a pipe holds: the feeding write meets a closed pipe.
    ChildRun run;
    run.command = {"true"};
    run.input = std::string(1u << 20, 'x');
    run.input_kind = InputKind::Pipe;
    const Outcome outcome = run_child(run);
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << ending_of(outcome);
}

TEST(ChildProcess, InputOutputAndErrorsAreEveryByte) {
    for (const InputKind kind : {InputKind::File, InputKind::Pipe}) {
        ChildRun run;
        run.command = {"sh", "-c", "cat; echo oops >&2"};
        for (int i = 0; i < 100000; ++i) run.input += static_cast<char>(i * 7);
        run.input_kind = kind;
        const Outcome outcome = run_child(run);
        EXPECT_TRUE(outcome.exited && outcome.status == 0) << ending_of(outcome);
        EXPECT_TRUE(outcome.output == run.input) << outcome.output.size() << " bytes";
        EXPECT_EQ(outcome.errors, "oops\n");
    }
}

TEST(ChildProcess, ARunPastItsTimeLimitIsKilled) {
    ChildRun run;
    run.command = {"sleep", "30"};
    run.time_limit_seconds = 1;
    const Outcome outcome = run_child(run);
    EXPECT_TRUE(outcome.timed_out) << ending_of(outcome);
}

}  // namespace
