// e2e_support.h - running the real programs for end-to-end tests.
//
// The programs come from QUILT_JOIN and QUILT_PART (default: the ones this
// build made), started through QUILT_LAUNCHER when it is set (for example
// "wine" for the Windows builds), so the same tests judge every build.
// Each test works in a fresh temporary folder of its own, which is the
// program's working directory: tests name files by plain relative names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_texts.h"

namespace e2e {

enum class Program { Join, Part };

// How standard input reaches the program.
enum class InputKind {
    File,  // a regular file holding the bytes (empty: input at its end)
    Pipe,  // a pipe the bytes are written into at once, then closed
};

struct RunResult {
    int status = -1;       // exit status; -1 when the process did not exit normally
    std::string output;    // every byte of standard output
    std::string errors;    // every byte of standard error (should stay empty)
};

// Runs `program` with `args` in the folder `directory`.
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

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers. read_file returns "<missing>" for a file that does
// not exist, so a test can compare that too.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Console texts are CP932 bytes on the wire; tests write the expected texts
// in UTF-8 and convert them with this (iconv), and every "\n" becomes CR LF,
// as the programs send it.
std::string cp932(const std::string& utf8_text);
// For failure messages: the CP932 output shown as UTF-8 (CR shown as \r).
std::string readable(const std::string& cp932_bytes);

// Compares console bytes; on a difference it shows where, both sides
// around it made readable.
::testing::AssertionResult same_console(const std::string& actual, const std::string& expected);

// The 26-byte banner lines, as printed (with CR LF).
std::string join_banner();
std::string part_banner();

// Little-endian helpers and a 24-bit bitmap builder for fixtures: rows are
// given bottom row first, each as 3 * width bytes (pads are added as zeros
// unless `pad_byte` says otherwise).
std::string u16le(std::uint32_t value);
std::string u32le(std::uint32_t value);
std::string bitmap24(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& rows,
                     char pad_byte = 0);

}  // namespace e2e
