// files.h - the files of a test run: a fresh folder per run, whole-file
// reads and writes, and a folder's every file and subfolder as one value
// that a test can build, compare and show.
#pragma once
#include <map>
#include <string>

namespace support {

// A fresh temporary folder, removed with everything in it at destruction.
class TempFolder {
public:
    // In the system's temporary folder, or in memory (/dev/shm, where it is
    // writable) for runs that must be quick.
    enum class Place { Temporary, Memory };
    explicit TempFolder(Place place = Place::Temporary);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The bytes of a file, or kMissing for a name that does not exist, so that a
// test can compare that too.
inline const std::string kMissing = "<missing>";
std::string read_file(const std::string& path);
// Throws std::runtime_error when the file cannot be written.
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Every file and folder under a root, by name relative to it: a file's
// bytes, or kFolder for a folder.
using Files = std::map<std::string, std::string>;
inline const std::string kFolder = "<folder>";
// In an expected listing: a file that must exist, whatever it holds (a file
// a run stopped writing at a point that depends on buffering).
inline const std::string kAnyBytes = "<any bytes>";
Files listing(const std::string& root);
// Makes `files` under `root` (folders included).
void make_files(const std::string& root, const Files& files);
// `files` with `changes` put in.
Files with(Files files, const Files& changes);
// Where two listings differ, one line each; empty when they are the same.
std::string listing_differences(const Files& actual, const Files& expected);

}  // namespace support
