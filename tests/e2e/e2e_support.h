// e2e_support.h - running the real programs for end-to-end tests.
//
// The programs come from QUILT_JOIN and QUILT_PART (default: the ones this
// build made), started through QUILT_LAUNCHER when it is set (for example
// "wine" for the Windows builds), so the same tests judge every build.
// Each test works in a fresh temporary folder of its own, which is the
// program's working directory: tests name files by plain relative names.
// Files, bytes, bitmaps, worked examples and expected texts: tests/support/.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmaps.h"
#include "bytes.h"
#include "child_process.h"
#include "console_texts.h"
#include "files.h"

namespace e2e {

using namespace support;
using namespace support::expected;
using TempDir = support::TempFolder;

enum class Program { Join, Part };

struct RunResult {
    int status = -1;       // exit status; -1 when the process did not exit normally
    int signal = 0;        // the signal that ended it, when it did not exit
    std::string output;    // every byte of standard output
    std::string errors;    // every byte of standard error (should stay empty)
};

// How one run is started, beyond its arguments.
struct RunSetup {
    RunSetup() {}  // not an aggregate: GCC 12 warns falsely on `{}` for one inside a braced row
    std::string input;                        // standard input's bytes
    InputKind input_kind = InputKind::File;
    OutputKind output_kind = OutputKind::Pipe;
    bool errors_closed = false;
    std::vector<std::string> environment;     // NAME=value entries for the program (see ChildRun)
    std::uint64_t file_size_limit = 0;        // 0: none (see ChildRun)
    std::uint64_t descriptor_limit = 0;       // 0: none (see ChildRun)
};

// The executable file of `program` that the tests run.
std::string program_path(Program program);
// That file and `args`: a ChildRun's command for a run with no launcher.
std::vector<std::string> program_command(Program program, const std::vector<std::string>& args);

// The bytes of a file that a run must leave alone: an old output that a
// refused or interrupted run must leave as it was.
inline const std::string kOld = "bytes from before the run\r\n";

// Runs `program` with `args` in the folder `directory`.
RunResult run(Program program, const std::vector<std::string>& args, const std::string& directory,
              const RunSetup& setup);
RunResult run(Program program, const std::vector<std::string>& args, const std::string& directory,
              const std::string& input = "", InputKind kind = InputKind::File);

// Runs `program` in batch mode with its standard output on a pseudo-terminal
// (raw, so the bytes arrive unchanged) and standard input at its end; the
// output is every byte the terminal received. POSIX only.
RunResult run_on_terminal(Program program, const std::vector<std::string>& args, const std::string& directory);

// True when the programs run through a launcher (Wine): cases that only a
// POSIX system can set up (Shift_JIS bytes in argv, names with trailing
// blanks, file modes) skip themselves there.
bool under_launcher();

// Compares console bytes; on a difference it shows where, both sides
// around it made readable.
::testing::AssertionResult same_console(const std::string& actual, const std::string& expected);
// Compares file bytes; on a difference it says where.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

}  // namespace e2e
