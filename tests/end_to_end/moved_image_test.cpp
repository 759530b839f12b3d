// The program as Windows' ASLR runs it: loaded at another base than the one
// it prefers, with its fixups applied. Wine loads an image at its preferred
// base, so the test moves a copy to 0x10000000 itself; an absolute address
// that has no fixup then points into nothing.
#include <gtest/gtest.h>

#include <chrono>

#include "moved_image.h"
#include "platform.h"
#include "program_case.h"
#include "run_watch.h"

namespace {

constexpr std::chrono::seconds kDeadline{30};
constexpr std::uint32_t kMovedBase = 0x10000000;

TEST(MovedImage, RunsTheSameAtAnotherBase)
{
    if (Platform::current().image_format != "pe") {
        GTEST_SKIP() << "not a Windows build";
    }
    ProgramCase run;
    const std::string moved = run.path("moved-port-test.exe");
    ASSERT_GT(write_moved_image(Platform::current().program, moved, kMovedBase), 0U) << "no fixups to move";
    ChildLaunch launch = run.with_fake("handle=0x12345678 reads=33,66,99,120 image_base=image-base.txt");
    launch.argv = Platform::current().command(moved, {});

    const std::string expected_log = expected_calls(0x12345678, {33, 66, 99, 120});
    const std::string expected_out = expected_output({33, 66, 99, 120}, Platform::current().newline);
    const ChildResult result =
        run_child(launch, kDeadline, watch_run(run, {.calls = expected_log, .output = expected_out}));

    ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
    EXPECT_EQ(result.exit_status, 0) << run.stderr_text();
    EXPECT_EQ(run.read_file("image-base.txt"), "0x10000000")
        << "the copy was not loaded where it was moved to";
    EXPECT_EQ(run.calls(), expected_log);
    EXPECT_EQ(result.stdout_bytes, expected_out);
}

}  // namespace
