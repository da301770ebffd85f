/*
 * Starts the two programs under test as child processes and turns each outcome into a RunResult.
 * run builds a ChildRun from any launcher words, the program's path and the arguments, copies the
 * RunSetup fields into it, and hands it to run_child. result_of then maps the outcome.
 * run_on_terminal takes the same path but never uses a launcher. same_console and same_bytes build
 * the messages gtest shows when two byte strings differ.
 */
#include "e2e_support.h"

#include <cstdlib>
#include <sstream>

namespace e2e {
namespace {

std::string environment_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so QUILT_LAUNCHER="" means no launcher.
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> launcher_words() {
    std::vector<std::string> words;
    // Splits only on whitespace, with no quoting, so "wine --flag" gives the two words "wine" and
    // "--flag".
    std::istringstream launcher(environment_or("QUILT_LAUNCHER", ""));
    for (std::string word; launcher >> word;) words.push_back(word);
    return words;
}

RunResult result_of(const Outcome& outcome) {
    RunResult result;
    // A process that did not exit normally gets -1 whatever outcome.status holds, so a signal
    // death is never read as an exit code.
    result.status = outcome.exited ? outcome.status : -1;
    result.signal = outcome.signal;
    result.output = outcome.output;
    result.errors = outcome.errors;
    return result;
}

}  // namespace

std::string program_path(Program program) {
    return program == Program::Join ? environment_or("QUILT_JOIN", QUILT_DEFAULT_JOIN)
                                    : environment_or("QUILT_PART", QUILT_DEFAULT_PART);
}

std::vector<std::string> program_command(Program program, const std::vector<std::string>& args) {
    std::vector<std::string> command = {program_path(program)};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Reads the environment again on every call rather than caching the answer.
bool under_launcher() { return !launcher_words().empty(); }

RunResult run(Program program, const std::vector<std::string>& args, const std::string& directory,
              const RunSetup& setup) {
    ChildRun child;
    child.command = launcher_words();
    const std::vector<std::string> command = program_command(program, args);
    // Launcher words come first, giving for example {"wine", join path, args...}.
    child.command.insert(child.command.end(), command.begin(), command.end());
    child.directory = directory;
    child.input = setup.input;
    child.input_kind = setup.input_kind;
    child.output_kind = setup.output_kind;
    child.errors_closed = setup.errors_closed;
    child.environment = setup.environment;
    child.file_size_limit = setup.file_size_limit;
    child.descriptor_limit = setup.descriptor_limit;
    RunResult result = result_of(run_child(child));
    // Under Wine a process now and then fails to start: it ends with status 1
    // before the program has written a byte. Neither program ends that way
    // (quiltpart's status 1 is its usage path, which always prints), so such
    // a run is started once more.
    if (under_launcher() && result.status == 1 && result.output.empty() && result.errors.empty()) {
        // Retries only once, and the second result is kept whatever it holds.
        result = result_of(run_child(child));
    }
    return result;
}

RunResult run(Program program, const std::vector<std::string>& args, const std::string& directory,
              const std::string& input, InputKind kind) {
    RunSetup setup;
    setup.input = input;
    setup.input_kind = kind;
    return run(program, args, directory, setup);
}

RunResult run_on_terminal(Program program, const std::vector<std::string>& args, const std::string& directory) {
    ChildRun child;
    // No launcher words are prepended here.
    child.command = program_command(program, args);
    child.directory = directory;
    child.input_kind = InputKind::Nothing;
    child.output_kind = OutputKind::Terminal;
    return result_of(run_child(child));
}

::testing::AssertionResult same_console(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Starts the excerpt up to 100 bytes before the first difference. A difference at byte 350
    // shows bytes 250 to 509 of each side, and one at byte 40 starts from 0.
    const std::size_t from = at > 100 ? at - 100 : 0;
    return ::testing::AssertionFailure() << "console output differs at byte " << at << " (" << actual.size()
                                         << " bytes, expected " << expected.size()
                                         << ")\n  actual:   " << readable(actual.substr(from, 260))
                                         << "\n  expected: " << readable(expected.substr(from, 260));
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // The note is added only when the actual bytes equal kMissing.
    return ::testing::AssertionFailure() << "files differ: " << first_difference(actual, expected)
                                         << (actual == kMissing ? " (the file is missing)" : "");
}

}  // namespace e2e
