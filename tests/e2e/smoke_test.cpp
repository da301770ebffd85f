/*
 * Runs quiltjoin with one argument and checks that it exits with status 2, writes nothing to the
 * error stream and prints its banner.
 */
#include <gtest/gtest.h>

#include "e2e_support.h"

using namespace e2e;

TEST(Smoke, JoinUsagePathWaitsAndReturnsTwo) {
    TempDir dir;
    const RunResult run_result = run(Program::Join, {"only-one"}, dir.path());
    EXPECT_EQ(run_result.status, 2);
    EXPECT_TRUE(run_result.errors.empty());
    EXPECT_NE(run_result.output.find(join_banner()), std::string::npos) << readable(run_result.output);
}
