// The modes of the files a run writes: an existing file it overwrites keeps
// its mode, and a plane file that quiltpart creates gets the system's
// default (0666 less the umask). (quiltjoin's new bitmap, its owner's alone:
// quiltjoin_test.cpp.) POSIX modes: these skip themselves under Wine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

mode_t mode_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Runs with `mask` as the umask the program starts with.
RunResult run_with_umask(mode_t mask, Program program, const std::vector<std::string>& args,
                         const std::string& directory) {
    const mode_t old_mask = ::umask(mask);
    const RunResult result = run(program, args, directory);
    ::umask(old_mask);
    return result;
}

TEST(FileModes, AnOverwrittenFileKeepsItsMode) {
    if (under_launcher()) GTEST_SKIP() << "POSIX file modes";
    const Example& k2x2 = example("2x2");
    // Modes that no new file of these runs would get under the umask 077.
    struct Case {
        const char* label;
        Program program;
        std::vector<std::string> args;
        Files inputs;
        std::map<std::string, mode_t> outputs;  // each made first with its mode, then overwritten
        Files written;
    };
    const Case cases[] = {
        {"quiltpart", Program::Part, PartNames{}.args(), {{"src.bmp", k2x2.bitmap}},
         {{"b.csv", 0640}, {"g.csv", 0604}, {"r.csv", 0666}},
         {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}}},
        {"quiltjoin", Program::Join, JoinNames{}.args(),
         {{"b.csv", k2x2.blue}, {"g.csv", k2x2.green}, {"r.csv", k2x2.red}}, {{"out.bmp", 0644}},
         {{"out.bmp", k2x2.bitmap}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        make_files(dir.path(), c.inputs);
        for (const auto& [name, mode] : c.outputs) {
            write_file(dir.file(name), "older and longer bytes than the run writes\r\n");
            ASSERT_EQ(::chmod(dir.file(name).c_str(), mode), 0);
        }
        const RunResult result = run_with_umask(077, c.program, c.args, dir.path());
        EXPECT_EQ(result.status, 0) << readable(result.output);
        for (const auto& [name, mode] : c.outputs) {
            EXPECT_EQ(mode_of(dir.file(name)), mode) << name;
        }
        EXPECT_EQ(listing_differences(listing(dir.path()), with(c.inputs, c.written)), "");
    }
}

TEST(FileModes, NewPlaneFilesGetTheDefaultModeLessTheUmask) {
    if (under_launcher()) GTEST_SKIP() << "POSIX file modes";
    const mode_t masks[] = {0000, 0002, 0022, 0027, 0077};
    for (const mode_t mask : masks) {
        char shown[16];
        std::snprintf(shown, sizeof shown, "umask %04o", static_cast<unsigned>(mask));
        SCOPED_TRACE(shown);
        TempDir dir;
        write_file(dir.file("src.bmp"), example("2x2").bitmap);
        const RunResult result = run_with_umask(mask, Program::Part, PartNames{}.args(), dir.path());
        EXPECT_EQ(result.status, 0) << readable(result.output);
        for (const char* plane : {"b.csv", "g.csv", "r.csv"}) {
            EXPECT_EQ(mode_of(dir.file(plane)), 0666 & ~mask) << plane;
        }
    }
}

}  // namespace
