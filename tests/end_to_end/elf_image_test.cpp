// What the Linux executable and the stand-in carry, as binutils read them:
// the libraries bound at load time, how the stand-in is found, and the
// hardening of the build. Each row names a tool's output, the lines in it
// that contain a text, and what those lines must be.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "platform.h"
#include "program_case.h"
#include "tool_output.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::SizeIs;

using Lines = std::vector<std::string>;

enum class File { Program, Standin };

struct ElfCheck {
    std::string name;
    File file;
    std::vector<std::string> tool;  // the file's path is added last
    std::string lines_with;
    Matcher<Lines> expected;
};

std::ostream &operator<<(std::ostream &out, const ElfCheck &check)
{
    return out << check.name;
}

// readelf -d shows a value in brackets: "(NEEDED) Shared library: [libc.so.6]".
std::string bracketed_or_whole(const std::string &line)
{
    const auto open = line.find('[');
    const auto close = line.rfind(']');
    return open == std::string::npos || close < open ? line : line.substr(open + 1, close - open - 1);
}

class ElfImage : public ::testing::TestWithParam<ElfCheck> {};

TEST_P(ElfImage, Carries)
{
    if (Platform::current().image_format != "elf") {
        GTEST_SKIP() << "not an ELF build";
    }
    const ElfCheck &check = GetParam();
    const std::string file =
        check.file == File::Program
            ? Platform::current().program
            : (std::filesystem::path(Platform::current().standin_dir) / "libKALDRIX.so").string();
    std::vector<std::string> command = check.tool;
    command.push_back(file);
    const std::string output = tool_output(command);
    Lines found;
    for (const std::string &line : lines_with(output, check.lines_with)) {
        found.push_back(bracketed_or_whole(line));
    }
    EXPECT_THAT(found, check.expected) << output;
}

const std::vector<std::string> kDynamic{"readelf", "-W", "-d"};
const std::vector<std::string> kSegments{"readelf", "-W", "-l"};
const std::vector<std::string> kSymbols{"readelf", "-W", "--dyn-syms"};

std::vector<ElfCheck> elf_checks()
{
    std::vector<ElfCheck> checks{
        {"binds only the device library and the C library", File::Program, kDynamic, "(NEEDED)",
         ElementsAre("libKALDRIX.so", "libc.so.6")},
        // Relative to the executable, so that a copied program does not find it.
        {"finds the stand-in through a relative RUNPATH", File::Program, kDynamic, "(RUNPATH)",
         ElementsAre("$ORIGIN/../standin")},
        {"stand-in is named like the device library", File::Standin, kDynamic, "(SONAME)",
         ElementsAre("libKALDRIX.so")},
        {"binds every symbol at start", File::Program, kDynamic, "(FLAGS_1)", ElementsAre(HasSubstr("NOW"))},
        {"uses the stack protector", File::Program, kSymbols, " __stack_chk_fail", SizeIs(1)},
        {"uses the fortified printf", File::Program, kSymbols, " __printf_chk", SizeIs(1)},
        {"uses no plain printf", File::Program, kSymbols, " printf@", IsEmpty()},
        // Debian's toolchain does the following by default; the build asks for
        // them for toolchains that do not.
        {"has no RPATH, which LD_LIBRARY_PATH could not override (default)", File::Program, kDynamic,
         "(RPATH)", IsEmpty()},
        {"is a position-independent executable (default)", File::Program, kDynamic, "(FLAGS_1)",
         ElementsAre(HasSubstr("PIE"))},
        {"has RELRO (default)", File::Program, kSegments, "GNU_RELRO", SizeIs(1)},
        {"has a stack that is not executable (default)", File::Program, kSegments, "GNU_STACK",
         ElementsAre(AllOf(HasSubstr(" RW "), Not(HasSubstr("RWE"))))},
    };
#if defined(__x86_64__)
    // The C start-up files may lack the marking that would carry this into the
    // image's notes, so this looks at the program's own code.
    checks.push_back({"marks branch targets in main",
                      File::Program,
                      {"objdump", "-d", "--disassemble=main"},
                      "endbr64",
                      Not(IsEmpty())});
#endif
    return checks;
}

INSTANTIATE_TEST_SUITE_P(Checks, ElfImage, ::testing::ValuesIn(elf_checks()),
                         [](const ::testing::TestParamInfo<ElfCheck> &info) {
                             return test_name(info.param.name);
                         });

}  // namespace
