// The program as Windows' ASLR runs it: loaded at another base than the one
// it prefers, with its fixups applied. Wine loads an image at its preferred
// base, so the test moves a copy to 0x10000000 itself and runs it. That the
// copy is right does not rest on what Wine happens to map: it must be the
// program as the linker makes it at that base.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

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
    const ChildResult result = run_program(run, [&] {
        return run_child(launch, kDeadline, watch_run(run, {.calls = expected_log, .output = expected_out}));
    });

    ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
    EXPECT_EQ(result.exit_status, 0) << run.stderr_text();
    EXPECT_EQ(run.read_file("image-base.txt"), "0x10000000")
        << "the copy was not loaded where it was moved to";
    EXPECT_EQ(run.calls(), expected_log);
    EXPECT_EQ(result.stdout_bytes, expected_out);
}

// The offsets at which two images of one size differ, leaving out the
// fields that two links of the same code may set differently (the link
// time and the checksum).
std::vector<std::size_t> differences(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b,
                                     const ImageLayout &layout)
{
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < a.size() && at < b.size(); ++at) {
        const bool link_field = (at >= layout.time_stamp && at < layout.time_stamp + 4) ||
                                (at >= layout.checksum && at < layout.checksum + 4);
        if (a[at] != b[at] && !link_field) {
            offsets.push_back(at);
        }
    }
    return offsets;
}

TEST(PeImageMovedCopy, IsTheProgramLinkedAtThatBase)
{
    if (Platform::current().image_format != "pe") {
        GTEST_SKIP() << "not a Windows build";
    }
    ProgramCase scratch;
    const std::string moved = scratch.path("moved-port-test.exe");
    write_moved_image(Platform::current().program, moved, kMovedBase);
    const std::vector<unsigned char> shipped = read_image(Platform::current().program);
    const std::vector<unsigned char> copy = read_image(moved);
    const std::vector<unsigned char> linked = read_image(Platform::current().program_at_moved_base);
    const ImageLayout layout = image_layout(shipped);
    ASSERT_EQ(linked.size(), shipped.size());

    EXPECT_THAT(differences(copy, linked, layout), ::testing::IsEmpty())
        << "file offsets where the moved copy is not the program linked at 0x10000000";
    // The two links differ where a fixup or the base is, and nowhere else.
    std::set<std::size_t> moved_by_the_loader{layout.image_base, layout.image_base + 1, layout.image_base + 2,
                                              layout.image_base + 3};
    for (const std::size_t fixup : layout.fixups) {
        moved_by_the_loader.insert({fixup, fixup + 1, fixup + 2, fixup + 3});
    }
    const std::vector<std::size_t> changed = differences(shipped, linked, layout);
    EXPECT_FALSE(changed.empty()) << "the two links are the same: the second is not at another base";
    for (const std::size_t at : changed) {
        EXPECT_EQ(moved_by_the_loader.count(at), 1U)
            << "the links differ at file offset " << at << ", which no fixup names";
    }
}

}  // namespace
