// unit_temp_files.h - names for the unit tests' files in the temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

// A name no other test process uses: ctest runs each test in a process of
// its own, several at once, and other builds' tests may run beside them. It
// holds the running test's name, a tag of this process and a count.
inline std::filesystem::path unit_temp_path(const std::string& what) {
    static const std::string process_tag = std::to_string(std::random_device{}());
    static int counter = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test_name =
        test == nullptr ? std::string("no-test") : std::string(test->test_suite_name()) + "-" + test->name();
    return std::filesystem::temp_directory_path() /
           ("quilt-unit-" + what + "-" + test_name + "-" + process_tag + "-" + std::to_string(counter++));
}
