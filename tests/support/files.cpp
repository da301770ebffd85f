/*
 * Makes and removes per-test temporary folders, reads and writes whole files as bytes, and turns a
 * folder tree into a map from relative names to bytes or kFolder. listing reads a tree into that
 * map and make_files writes one out, so a test can build a tree, run, list it and compare with
 * listing_differences, which reports missing, changed and unexpected names.
 */
#include "files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bytes.h"

namespace support {

TempFolder::TempFolder(Place place) {
    // /dev/shm is used only when Memory is asked for and it is writable; otherwise the system
    // temporary folder is used.
    const bool in_memory = place == Place::Memory && ::access("/dev/shm", W_OK) == 0;
    const std::string root = in_memory ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string();
    std::string pattern = root + "/quilt-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name; on
    // failure it throws before path_ is set.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp in " + root);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Errors are collected here rather than thrown, so the destructor never throws, and whatever
    // cannot be removed stays.
    std::error_code ignored;
    // Tests may leave folders without write or search rights; give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) {
            // Owner rights are added before remove_all, since entries under a folder without write
            // or search rights cannot be removed.
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened, whether missing or unreadable, reads as kMissing rather than
    // failing.
    if (!in) return kMissing;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat status {};
    // lstat counts a link whose target is gone as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

Files listing(const std::string& root) {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();  // links by their own names
        files[name] = entry.is_directory() ? kFolder : read_file(entry.path().string());
    }
    return files;
}

void make_files(const std::string& root, const Files& files) {
    for (const auto& [name, bytes] : files) {
        // std::map sorts "a" before "a/b", so a folder listed in files is created before the files
        // under it.
        if (bytes == kFolder) {
            std::filesystem::create_directories(root + "/" + name);
        } else {
            write_file(root + "/" + name, bytes);
        }
    }
}

Files with(Files files, const Files& changes) {
    for (const auto& [name, bytes] : changes) files[name] = bytes;
    return files;
}

std::string listing_differences(const Files& actual, const Files& expected) {
    const auto contents = [](const std::string& bytes) { return bytes == kFolder ? bytes : shown(bytes, 120); };
    std::string differences;
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            differences += "\n  missing: " + name.substr(0, 80);
        } else if (found->second != bytes && !(bytes == kAnyBytes && found->second != kFolder)) {
            differences += "\n  " + name.substr(0, 80) + " holds " + contents(found->second) + ", expected " +
                           contents(bytes) + " (" + first_difference(found->second, bytes) + ")";
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.count(name) == 0) differences += "\n  unexpected: " + name.substr(0, 80);
    }
    return differences;
}

}  // namespace support
