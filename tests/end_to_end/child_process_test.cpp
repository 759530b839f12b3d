// The process runner itself: what a child writes just before it exits still
// reaches the test, though the child is gone before the test has read it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "child_process.h"

namespace {

class ChildProcess : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ChildProcess, EveryByteWrittenBeforeExitArrives)
{
    const std::size_t size = GetParam();
    ChildLaunch launch;
    // Up to a pipe's capacity: the child writes it all and exits at once,
    // without waiting for the test to read.
    launch.argv = {"head", "-c", std::to_string(size), "/dev/zero"};
    launch.working_dir = std::filesystem::temp_directory_path().string();
    launch.stderr_file = "/dev/null";
    for (int run = 0; run < 20; ++run) {
        const ChildResult result = run_child(launch, std::chrono::seconds(30));
        ASSERT_TRUE(result.exited) << how_it_ended(result);
        ASSERT_EQ(result.stdout_bytes.size(), size) << "in run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, ChildProcess, ::testing::Values(16, 4096, 60000),
                         [](const ::testing::TestParamInfo<std::size_t> &info) {
                             return std::to_string(info.param);
                         });

}  // namespace
