// The banner is nowhere in the executables as the bytes it shows: a search
// of a program file for its text finds nothing (console_frame.h). The
// runs that print it are checked byte for byte by the other tests.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace {

using namespace e2e;

TEST(Banner, IsNotInTheExecutablesAsItShows) {
    struct Case {
        Program program;
        std::string banner;  // as it shows, with its line end
    };
    for (const Case& c : {Case{Program::Join, expected::join_banner()}, Case{Program::Part, expected::part_banner()}}) {
        const std::string path = program_path(c.program);
        SCOPED_TRACE(path);
        const std::string executable = read_file(path);
        ASSERT_NE(executable, kMissing);
        const std::string shown = c.banner.substr(0, c.banner.find("\r\n"));
        EXPECT_EQ(executable.find(shown), std::string::npos) << "the banner's text, at byte " << executable.find(shown);
    }
}

}  // namespace
