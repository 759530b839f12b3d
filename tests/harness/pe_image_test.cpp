// What the Windows executable carries: a 32-bit console image whose only
// load-time imports are the device library and the system's own DLLs, with
// its manifest and the loader's ASLR and DEP; and the libraries built to
// stand in for KALDRIX.dll.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "pe_file.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr std::uint16_t kMachineI386 = 0x14c;
constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kConsoleSubsystem = 3;
// These two are single bits to mask out of the DLL characteristics; the constants above are
// compared as whole values.
constexpr std::uint16_t kDynamicBase = 0x0040;
constexpr std::uint16_t kNxCompatible = 0x0100;
constexpr std::uint32_t kManifestType = 24;
constexpr std::uint32_t kProcessManifestId = 1;

std::string lower(std::string text)
{
    // Taking unsigned char keeps the argument in the range std::tolower accepts, also for bytes
    // above 0x7f.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A skip in SetUp keeps the test body from running, so program() is not reached on builds of
// another format.
class PeImage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (Platform::current().image_format != "pe") {
            GTEST_SKIP() << "not a Windows build";
        }
    }
    // Parses the file again on each call; a file that is no PE image throws, which fails the
    // calling test.
    static PeFile program() { return PeFile(Platform::current().program); }
};

TEST_F(PeImage, IsA32BitX86ConsoleProgram)
{
    const PeFile image = program();
    EXPECT_EQ(image.machine(), kMachineI386);
    EXPECT_EQ(image.optional_magic(), kPe32Magic);
    EXPECT_EQ(image.subsystem(), kConsoleSubsystem);
}

TEST_F(PeImage, ImportsOnlyTheDeviceLibraryAndSystemDlls)
{
    std::vector<std::string> dlls;
    for (const auto &[dll, names] : program().imports()) {
        // Windows ignores case in DLL names, so the spelling in the import table must not decide
        // the result.
        dlls.push_back(lower(dll));
    }
    EXPECT_THAT(dlls, UnorderedElementsAre("kaldrix.dll", "kernel32.dll", "msvcrt.dll"));
}

TEST_F(PeImage, ImportsTheThreeOperationsByTheirPlainNames)
{
    const auto imports = program().imports();
    // Unlike the test above, this lookup depends on case: the import table has to spell the name
    // exactly like this.
    const auto device = imports.find("KALDRIX.dll");
    ASSERT_NE(device, imports.end());
    // An import by ordinal would show up as "#" and a number, and a decorated name would differ,
    // so either one fails here, as does a fourth import.
    EXPECT_THAT(device->second, UnorderedElementsAre("hid_OpenDevice", "hid_write", "hid_read"));
}

TEST_F(PeImage, AsksToRunAsTheInvokingUserWithoutUiAccess)
{
    const auto manifest = program().resource(kManifestType, kProcessManifestId);
    ASSERT_TRUE(manifest.has_value()) << "no application manifest resource";
    const auto start = manifest->find("<requestedExecutionLevel ");
    ASSERT_NE(start, std::string::npos) << *manifest;
    // Cuts the text at the closing '>', so the attributes checked below belong to this element and
    // not to a later one.
    const std::string element = manifest->substr(start, manifest->find('>', start) - start);
    EXPECT_THAT(element, ::testing::HasSubstr("level=\"asInvoker\""));
    EXPECT_THAT(element, ::testing::HasSubstr("uiAccess=\"false\""));
}

TEST_F(PeImage, AsksForAslrAndDep)
{
    const PeFile image = program();
    EXPECT_TRUE(image.dll_characteristics() & kDynamicBase);
    // The flag alone is not enough: the loader needs base relocations to fix up absolute addresses
    // when it moves the image.
    EXPECT_TRUE(image.has_base_relocations()) << "ASLR asked for, but the image cannot be moved";
    EXPECT_TRUE(image.dll_characteristics() & kNxCompatible);
}

TEST_F(PeImage, StandinAndFakeExportThePlainNames)
{
    for (const std::string &dir : {Platform::current().standin_dir, Platform::current().fake_dir}) {
        const PeFile library((fs::path(dir) / "KALDRIX.dll").string());
        // Order matters here: the export name table is sorted by byte value, which puts the
        // capital O of hid_OpenDevice before the lower-case names.
        EXPECT_THAT(library.exports(), ElementsAre("hid_OpenDevice", "hid_read", "hid_write")) << dir;
    }
}

// Whoever copies the program's folder next to the hardware must get the
// vendor's library, never the simulation.
TEST_F(PeImage, StandinIsNotBesideTheProgram)
{
    const fs::path program_dir = fs::path(Platform::current().program).parent_path();
    EXPECT_FALSE(fs::exists(program_dir / "KALDRIX.dll"));
    // Resolving both paths first makes two spellings of one folder, through links or "..", compare
    // equal. canonical throws if either folder does not exist.
    EXPECT_NE(fs::canonical(program_dir), fs::canonical(Platform::current().standin_dir));
}

}  // namespace
