// The whole run against the recording fake: exact output bytes, exit status
// and every call with its arguments, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform.h"
#include "program_case.h"

namespace {

constexpr std::chrono::seconds kDeadline{30};

struct RunCase {
    std::string name;
    std::string script;      // what the fake answers
    std::int32_t handle;     // the handle the open returns in that script
    std::vector<int> shown;  // the four values the read lines must show
    std::vector<std::string> args = {};
    StdoutTo stdout_to = StdoutTo::Pipe;
    bool windows_only = false;
};

// Where standard output cannot be read back, the case checks the call log and
// the exit status, and that a file the library keeps open holds only its own
// text: a closed descriptor 1 must not pass the program's output to it.
constexpr const char *kLibraryFile = "library-own.log";
constexpr const char *kLibraryFileText = "written by the device library\n";

bool output_is_readable(StdoutTo to)
{
    return to == StdoutTo::Pipe || to == StdoutTo::File;
}

std::ostream &operator<<(std::ostream &out, const RunCase &c)
{
    return out << c.name;
}

class PortTestRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PortTestRun, PrintsEightLinesMakesNineCallsAndExitsZero)
{
    const RunCase &c = GetParam();
    ProgramCase run;
    const bool readable = output_is_readable(c.stdout_to);
    ChildLaunch launch =
        run.with_fake(c.script + (readable ? "" : std::string(" own_file=") + kLibraryFile), c.args);
    launch.stdout_to = c.stdout_to;

    const ChildResult result = run_child(launch, kDeadline);

    ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
    EXPECT_EQ(result.exit_status, 0) << run.stderr_text();
    EXPECT_EQ(run.calls(), expected_calls(c.handle, c.shown));
    if (readable) {
        const std::string output =
            c.stdout_to == StdoutTo::File ? run.read_file("stdout.txt") : result.stdout_bytes;
        EXPECT_EQ(output, expected_output(c.shown, Platform::current().newline));
    } else {
        EXPECT_EQ(run.read_file(kLibraryFile), kLibraryFileText);
    }
}

const std::string kLongArgument(20000, 'x');

std::vector<RunCase> run_cases()
{
    std::vector<RunCase> all{
        // A handle with all 32 bits in use catches one cut short on its way.
        RunCase{"normal run", "handle=0x12345678 reads=33,66,99,120", 0x12345678, {33, 66, 99, 120}},
        RunCase{"standard output to a file", "handle=7 reads=1,2,3,4", 7, {1, 2, 3, 4}, {}, StdoutTo::File},
        RunCase{"bytes above 127 print unsigned", "reads=200,255,128,127", 1, {200, 255, 128, 127}},
        RunCase{"first read stores nothing", "reads=-,7,8,9", 1, {0, 7, 8, 9}},
        RunCase{"later reads store nothing", "reads=11,-,-,44", 1, {11, 11, 11, 44}},
        RunCase{"no read stores anything", "reads=-,-,-,-", 1, {0, 0, 0, 0}},
        RunCase{"failed open returning 0", "handle=0 reads=-,-,-,-", 0, {0, 0, 0, 0}},
        RunCase{"failed open returning -1", "handle=-1 reads=-,-,-,-", -1, {0, 0, 0, 0}},
        // Options, numbers, empty strings, a very long one, non-ASCII text and
        // format directives: none changes anything.
        RunCase{"arguments of every kind",
                "reads=5,6,7,8",
                1,
                {5, 6, 7, 8},
                {"--help", "-v", "/?", "--port=3", "16", "0", "255", "", "", kLongArgument,
                 "\xd0\xbf\xd0\xbe\xd1\x80\xd1\x82", "\xe6\x97\xa5\xe6\x9c\xac", "%d %s %n"}},
        RunCase{"standard output closed", "reads=1,2,3,4", 1, {1, 2, 3, 4}, {}, StdoutTo::Closed},
        RunCase{
            "standard output on a full device", "reads=1,2,3,4", 1, {1, 2, 3, 4}, {}, StdoutTo::FullDevice},
        // On Linux the program keeps the usual SIGPIPE: it ends there, as
        // other command-line tools do.
        RunCase{"standard output to a pipe whose reader has gone",
                "reads=1,2,3,4",
                1,
                {1, 2, 3, 4},
                {},
                StdoutTo::BrokenPipe,
                true},
    };
    // Read before main: the cases depend on the build under test.
    const char *format = std::getenv("PORT_TEST_IMAGE_FORMAT");
    const bool windows = format != nullptr && std::string(format) == "pe";
    std::vector<RunCase> cases;
    for (const RunCase &c : all) {
        if (windows || !c.windows_only) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PortTestRun, ::testing::ValuesIn(run_cases()),
                         [](const ::testing::TestParamInfo<RunCase> &info) {
                             return test_name(info.param.name);
                         });

// The stand-in simulates a board with input port 0 wired to output port 2,
// and says so on standard error, so that nobody takes its answers for a
// board's.
TEST(StandinRun, ReadsBackEachValueWrittenAndSaysNoDeviceIsAttached)
{
    ProgramCase run;
    const ChildResult result = run_child(run.with_standin(), kDeadline);

    ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.stdout_bytes, expected_output({10, 0, 5, 15}, Platform::current().newline));
    EXPECT_EQ(run.stderr_text(),
              "KALDRIX stand-in: no device is attached; reads return the last value written" +
                  Platform::current().newline);
}

// The loader refuses to start the program, with its own status and a message
// that names the library.
TEST(MissingLibrary, ProgramDoesNotStartAndTheLoaderNamesTheLibrary)
{
    ProgramCase run;
    const ChildResult result = run_child(run.without_library(), kDeadline);

    ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
    EXPECT_EQ(result.exit_status, Platform::current().missing_library_status) << run.stderr_text();
    EXPECT_EQ(result.stdout_bytes, "");
    EXPECT_NE(run.stderr_text().find(Platform::current().library_file), std::string::npos)
        << run.stderr_text();
}

}  // namespace
