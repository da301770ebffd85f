// whole_run.h - one run of a real program, built with the sanitizers, for
// the whole-run fuzz targets (the runner itself: tests/support/).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

namespace fuzz_run {

// The program to run: $name when set, else `fallback`.
std::string program_from(const char* name, const char* fallback);

// Runs `program` with `args` in `directory`, standard input at its end.
// Files it writes may grow to `file_size_limit` bytes (writes beyond fail
// with EFBIG). The child's sanitizers abort on their first report. A run
// longer than `time_limit_seconds` is killed.
support::Outcome run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& directory, std::uint64_t file_size_limit, int time_limit_seconds);

// Reports a run that crashed, hung, wrote to standard error or ended with a
// status outside `listed`, and aborts.
void judge(const support::Outcome& outcome, const std::vector<int>& listed, const std::string& context);

// Reports a run whose status is not the model's, whose console output does
// not start with the echo lines or does not end with the closing text, and
// aborts.
void judge_console(const support::Outcome& outcome, int expected_status, const std::string& echo,
                   const std::string& closing, const std::string& context);

}  // namespace fuzz_run
