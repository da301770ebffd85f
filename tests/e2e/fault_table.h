// fault_table.h - the rows of the fault tables (quiltjoin_faults_test.cpp,
// quiltpart_faults_test.cpp): every failure path of a program, and every
// faulty-looking input it must still take, once each.
//
// A row is one run, judged three ways: its ending (exit status, or the
// signal that ended it), its whole console output and every file and folder
// in its folder afterwards (a run may change only the files it was told to
// write, and a refused run not even those).
//
// To add a row: append a FaultCase to the program's table, with
//   - what:    a line that says what is wrong (it names the row in failures);
//   - args:    the four names, or any other count; {} for prompt mode, the
//              typed names then going in setup.input;
//   - setup:   standard input (bytes and kind: file, pipe, /dev/null,
//              closed), where standard output goes (a pipe, a closed pipe, a
//              terminal, closed), standard error closed, a file size limit;
//              the defaults suit most rows (closed_console_streams() below
//              gives the closed ones);
//   - before:  the files and folders to make first (kFolder for a folder;
//              links: `links`);
//   - ending:  Status(n), or Signal(SIGPIPE) for a run that must die of it;
//   - console: Exactly(bytes) from the texts in console_texts.h, or
//              StoppingEarly(...) for a run whose row count before a failure
//              is not fixed;
//   - after:   every file and folder afterwards (often `before`, or
//              with(before, {changes}); kAnyBytes for a file whose bytes
//              depend on buffering);
//   - links, posix_only: links to make after `before`, and whether the row
//              needs what only a POSIX system sets up (it is passed over
//              under Wine).
// Rows are aggregates in this order; fields at the end may be left out. A
// row whose files run to megabytes goes beside the table as a LargeRow
// (below), built only when its test runs.
// "{folder}" in an argument, a console text or a link target stands for the
// name of the run's own folder.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace e2e {

// How a run must end.
struct Ending {
    int status = 0;  // the exit status, when signal is 0
    int signal = 0;  // else the signal that must end it
};
inline Ending Status(int status) { return {status, 0}; }
inline Ending Signal(int signal) { return {-1, signal}; }

// The whole console output: `head`, then (for a run that stops at a failure
// after a number of rows that depends on buffering) the texts of rows 1 to n
// for some n from `fewest_rows` to `most_rows`, then `tail`.
struct Console {
    std::string head;
    std::string (*row_text)(std::uint32_t row) = nullptr;
    std::uint32_t fewest_rows = 0;
    std::uint32_t most_rows = 0;
    std::string tail;
};
inline Console Exactly(const std::string& whole) {
    Console console;
    console.head = whole;
    return console;
}
inline Console StoppingEarly(const std::string& head, std::string (*row_text)(std::uint32_t),
                             std::uint32_t fewest_rows, std::uint32_t most_rows, const std::string& tail) {
    return {head, row_text, fewest_rows, most_rows, tail};
}

// A link made after `before`: `name` -> `target` (relative to the run's folder).
struct Link {
    std::string name;
    std::string target;
    bool symbolic = false;
};

struct FaultCase {
    std::string what;
    std::vector<std::string> args;
    RunSetup setup;
    Files before;
    Ending ending;
    Console console;
    Files after;
    std::vector<Link> links = {};
    bool posix_only = false;  // the row sets up what only a POSIX system can (long paths, links, limits)
};
// A row's last field, said by name.
inline constexpr bool kPosixOnly = true;

// The console streams closed in the ways a script or a service may start a
// program: an output pipe whose reader has gone (the program is started with
// SIGPIPE at its default), and descriptors closed at start.
std::vector<std::pair<std::string, RunSetup>> closed_console_streams();

// What many rows share: kOld (e2e_support.h), a setup that types `input`
// at the prompts, names of 300 bytes (more than a name slot of 255, and a
// path the system takes: no component is longer than 255 bytes) under the
// folder kLongFolder.
RunSetup typed(const std::string& input, InputKind kind = InputKind::File);
inline const std::string kLongFolder = std::string(200, 'd');
std::string long_name(const std::string& ending);
// And a name of 5000 bytes: longer than any path Linux takes (ENAMETOOLONG).
inline const std::string kName5000(5000, 'n');

// Runs the row and judges it (gtest expectations); rows marked posix_only
// skip themselves under a launcher.
void check_fault_case(Program program, const FaultCase& row);

// Each row is a test of its own (so that ctest can run, time and retry it
// alone, and spread the rows over the processors). The table is kept for
// the rest of the process and its tests hold pointers to its rows: a row may
// hold megabytes, and gtest copies each parameter several times.
std::vector<const FaultCase*> each_row(std::vector<FaultCase> table);
// A row's test is named after its `what`: each run of characters other than
// letters and digits becomes one '_'. Two rows that say the same are refused
// when the tests are listed.
std::string test_name_of(const std::string& what);
inline std::string fault_row_name(const ::testing::TestParamInfo<const FaultCase*>& row) {
    return test_name_of(row.param->what);
}
// gtest shows a row by its `what`.
inline void PrintTo(const FaultCase* row, std::ostream* out) { *out << row->what; }

// A row whose files run to megabytes is kept apart from its table and built
// only when its test runs, as every test process lists every row: its
// `what`, and what builds the row of that name. Its test is named and run as
// the table's are.
struct LargeRow {
    std::string what;
    FaultCase (*build)(std::string what);
};
inline std::string large_row_name(const ::testing::TestParamInfo<LargeRow>& row) { return test_name_of(row.param.what); }
inline void PrintTo(const LargeRow& row, std::ostream* out) { *out << row.what; }

}  // namespace e2e
