// What the Linux executable and the stand-in carry: the libraries they bind
// at load time, how the stand-in is found, and the hardening of the build.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "platform.h"
#include "tool_output.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class ElfImage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (Platform::current().image_format != "elf") {
            GTEST_SKIP() << "not an ELF build";
        }
    }

    static std::string read_elf(const std::string &what, const std::string &file)
    {
        return tool_output({"readelf", "-W", what, file});
    }

    static std::vector<std::string> dynamic_entries(const std::string &file, const std::string &tag)
    {
        std::vector<std::string> values;
        for (const std::string &line : lines_with(read_elf("-d", file), "(" + tag + ")")) {
            const auto open = line.find('[');
            const auto close = line.rfind(']');
            values.push_back(open == std::string::npos ? line : line.substr(open + 1, close - open - 1));
        }
        return values;
    }

    const std::string program = Platform::current().program;
    const std::string standin =
        (std::filesystem::path(Platform::current().standin_dir) / "libKALDRIX.so").string();
};

TEST_F(ElfImage, BindsOnlyTheDeviceLibraryAndTheCLibrary)
{
    EXPECT_THAT(dynamic_entries(program, "NEEDED"), ElementsAre("libKALDRIX.so", "libc.so.6"));
}

// Relative to the executable, so a copied binary does not find the stand-in,
// and RUNPATH rather than RPATH, so LD_LIBRARY_PATH can replace it.
TEST_F(ElfImage, FindsTheStandinThroughARelativeRunpath)
{
    EXPECT_THAT(dynamic_entries(program, "RUNPATH"), ElementsAre("$ORIGIN/../standin"));
    EXPECT_THAT(dynamic_entries(program, "RPATH"), IsEmpty());
}

TEST_F(ElfImage, StandinIsNamedLikeTheDeviceLibrary)
{
    EXPECT_THAT(dynamic_entries(standin, "SONAME"), ElementsAre("libKALDRIX.so"));
}

TEST_F(ElfImage, IsAPositionIndependentExecutable)
{
    EXPECT_THAT(lines_with(read_elf("-h", program), "DYN ("), SizeIs(1));
    EXPECT_THAT(lines_with(read_elf("-d", program), "(FLAGS_1)"), ElementsAre(::testing::HasSubstr("PIE")));
}

TEST_F(ElfImage, HasFullRelroAndBindsNow)
{
    EXPECT_THAT(lines_with(read_elf("-l", program), "GNU_RELRO"), SizeIs(1));
    EXPECT_THAT(lines_with(read_elf("-d", program), "(FLAGS_1)"), ElementsAre(::testing::HasSubstr("NOW")));
}

TEST_F(ElfImage, StackIsNotExecutable)
{
    const auto stack = lines_with(read_elf("-l", program), "GNU_STACK");
    ASSERT_THAT(stack, SizeIs(1));
    EXPECT_THAT(stack[0], ::testing::HasSubstr(" RW "));
    EXPECT_THAT(stack[0], ::testing::Not(::testing::HasSubstr("RWE")));
}

TEST_F(ElfImage, UsesTheStackProtectorAndFortifiedPrintf)
{
    const std::string symbols = read_elf("--dyn-syms", program);
    EXPECT_THAT(lines_with(symbols, " __stack_chk_fail"), SizeIs(1));
    EXPECT_THAT(lines_with(symbols, " __printf_chk"), SizeIs(1));
    EXPECT_THAT(lines_with(symbols, " printf@"), IsEmpty()) << "plain printf: not fortified";
}

// The C start-up files may lack the marking that would carry IBT into the
// image's notes, so this looks at the program's own code.
TEST_F(ElfImage, BranchTargetsAreMarkedWhereTheCompilerCanDoIt)
{
#if defined(__x86_64__)
    const std::string main_code = tool_output({"objdump", "-d", "--disassemble=main", program});
    const auto start = main_code.find("<main>:\n");
    ASSERT_NE(start, std::string::npos);
    const std::string first_instruction = main_code.substr(start, main_code.find('\n', start + 9) - start);
    EXPECT_THAT(first_instruction, ::testing::HasSubstr("endbr64"));
#else
    GTEST_SKIP() << "no -fcf-protection on this architecture";
#endif
}

}  // namespace
