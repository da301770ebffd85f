/*
 * Runs one program built with the sanitizers through support::run_child and judges what it did.
 * run turns the program, its arguments, directory and limits into a ChildRun with standard input
 * from /dev/null and sanitizer options that make any report abort the child. judge then checks for
 * a crash, hang, unknown status or standard-error output, and judge_console checks the status and
 * console text against a model. Every failed check goes to reference::fail, which prints the
 * detail and aborts, so libFuzzer keeps the input.
 */
#include "whole_run.h"

#include <algorithm>
#include <cstdlib>

#include "bytes.h"
#include "reference_models.h"

namespace fuzz_run {

std::string program_from(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset, so `NAME=` in the environment still
    // gives `fallback`.
    return value != nullptr && *value != '\0' ? value : fallback;
}

support::Outcome run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& directory, std::uint64_t file_size_limit, int time_limit_seconds) {
    support::ChildRun child;
    child.command = {program};
    child.command.insert(child.command.end(), args.begin(), args.end());
    child.directory = directory;
    // Nothing makes start_child open /dev/null, so a program that reads standard input sees its
    // end at once instead of waiting.
    child.input_kind = support::InputKind::Nothing;
    // A sanitizer report ends the child with SIGABRT, which no exit status
    // can be mistaken for (quiltpart's usage status is 1, ASan's default
    // exit code).
    child.environment = {
        "ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=0",
        "UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1",
    };
    // Both limits reach become_child, which sets RLIMIT_FSIZE only when the size is above 0; a
    // time limit of 0 means wait_for never kills the run.
    child.file_size_limit = file_size_limit;
    child.time_limit_seconds = time_limit_seconds;
    return support::run_child(child);
}

void judge(const support::Outcome& outcome, const std::vector<int>& listed, const std::string& context) {
    // The checks run in order and the first that holds names the problem, so a hung run is
    // reported as hung and not as ended by SIGKILL.
    std::string problem;
    if (outcome.timed_out) {
        problem = "the run hung (killed after its time limit)";
    } else if (!outcome.exited) {
        problem = "the run " + support::ending_of(outcome);
    } else if (outcome.status >= 125) {
        problem = "the program could not be started (status " + std::to_string(outcome.status) + ")";
    } else if (std::find(listed.begin(), listed.end(), outcome.status) == listed.end()) {
        problem = "exit status " + std::to_string(outcome.status) + " is not one the program has";
    } else if (!outcome.errors.empty()) {
        problem = "the run wrote to standard error";
    } else {
        return;
    }
    // Only the last 2000 bytes of standard output are shown, against the first 20000 of standard
    // error; with 5000 bytes of output, tail is 3000.
    const std::size_t tail = outcome.output.size() > 2000 ? outcome.output.size() - 2000 : 0;
    reference::fail(problem.c_str(), context + "\n--- standard error:\n" + outcome.errors.substr(0, 20000) +
                                         "\n--- standard output (tail):\n" +
                                         support::shown(outcome.output.substr(tail), 2000));
}

void judge_console(const support::Outcome& outcome, int expected_status, const std::string& echo,
                   const std::string& closing, const std::string& context) {
    // Each expect aborts on its own, so a wrong status is reported before the output is looked at.
    reference::expect(outcome.status == expected_status, "exit status differs from the model",
                      context + ", got " + std::to_string(outcome.status));
    // compare over echo.size() bytes is a prefix test; output shorter than the echo lines compares
    // unequal and fails.
    reference::expect(outcome.output.compare(0, echo.size(), echo) == 0, "echo lines",
                      support::shown(outcome.output, 400));
    const std::size_t tail = outcome.output.size() > 200 ? outcome.output.size() - 200 : 0;
    reference::expect(support::ends_with(outcome.output, closing), "closing text",
                      context + " output ends " + support::shown(outcome.output.substr(tail)));
}

}  // namespace fuzz_run
