// child_process.h - one run of a real program for the whole-run fuzz targets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_run {

struct Outcome {
    bool exited = false;     // ended by exit(), with `status`
    int status = -1;
    int signal = 0;          // the signal that ended it, when not exited
    bool timed_out = false;  // killed after the time limit
    std::string output;      // standard output
    std::string errors;      // standard error: sanitizer reports land here
};

// A fresh folder for one run, removed with its files at destruction.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs `program` with `args` in `directory`, standard input at its end,
// standard output and error gathered. Files it writes may grow to
// `file_size_limit` bytes (writes beyond fail with EFBIG). The child's
// sanitizers abort on their first report. A run longer than
// `time_limit_seconds` is killed.
Outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
            std::uint64_t file_size_limit, int time_limit_seconds);

std::string read_file(const std::string& path);  // "<missing>" when absent
void write_file(const std::string& path, const std::string& bytes);

// The program to run: $name when set, else `fallback`.
std::string program_from(const char* name, const char* fallback);

// Reports a run that crashed, hung, wrote to standard error or ended with a
// status outside `listed`, and aborts.
void judge(const Outcome& outcome, const std::vector<int>& listed, const std::string& context);

}  // namespace fuzz_run
