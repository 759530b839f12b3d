// The whole run against the recording fake: exact output bytes, exit status
// and every call with its arguments, in order; also runs that the library
// cuts short, which must leave the record of every call before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform.h"
#include "program_case.h"
#include "run_watch.h"

namespace {

constexpr std::chrono::seconds kDeadline{30};

// A file the library opens and keeps open, as its own log: it must hold only
// the library's own text. Opened when the library is loaded, before main
// runs, or in hid_OpenDevice.
enum class LibraryFile { None, AtLoad, AtOpen };
constexpr const char *kLibraryFile = "library-own.log";
constexpr const char *kLibraryFileText = "written by the device library\n";

// How the library ends a run early, in its `at`-th call (1 is the open, then
// write, read, ...): never returning (the test then kills the process
// outright), faulting, or ending the process with status 7.
enum class Cut { None, Hang, Crash, Quit };
constexpr int kQuitStatus = 7;

enum class Only { Everywhere, Windows, Linux };

struct RunCase {
    std::string name;
    std::string script;       // what the fake answers, beside the words below
    std::int32_t handle = 1;  // the handle the open returns in that script
    std::vector<int> shown;   // the four values the read lines must show
    std::vector<std::string> args = {};
    StdoutTo stdout_to = StdoutTo::Pipe;
    bool stdin_closed = false;
    bool stderr_closed = false;
    LibraryFile library_file = LibraryFile::None;
    Cut cut = Cut::None;
    std::size_t at = 0;
    bool chatter = false;  // the library writes a line of its own to standard output in each call
    Only only = Only::Everywhere;
};

std::ostream &operator<<(std::ostream &out, const RunCase &c)
{
    return out << c.name;
}

std::string script_of(const RunCase &c)
{
    std::string script = c.script;
    if (c.library_file == LibraryFile::AtLoad) {
        script += std::string(" own_file_at_load=") + kLibraryFile;
    } else if (c.library_file == LibraryFile::AtOpen) {
        script += std::string(" own_file=") + kLibraryFile;
    }
    if (c.cut != Cut::None) {
        const char *cut_word = c.cut == Cut::Hang ? "hang" : c.cut == Cut::Crash ? "crash" : "quit";
        script += " " + std::string(cut_word) + "=" + std::to_string(c.at);
    }
    if (c.chatter) {
        script += " chatter";
    }
    return script;
}

class PortTestRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PortTestRun, ShowsTheLinesAndCallsOfTheRunAndItsExitStatus)
{
    const RunCase &c = GetParam();
    const std::string newline = Platform::current().newline;
    ProgramCase run;
    ChildLaunch launch = run.with_fake(script_of(c), c.args);
    launch.stdout_to = c.stdout_to;
    launch.stdin_closed = c.stdin_closed;
    launch.stderr_closed = c.stderr_closed;
    const std::size_t calls_made = c.cut == Cut::None ? 9 : c.at;
    const std::string expected_log = expected_calls(c.handle, c.shown, calls_made);
    const std::size_t lines = c.cut == Cut::None ? 8 : lines_before_call(c.at);
    const std::string expected_out =
        c.chatter ? expected_output_with_chatter(c.shown, newline) : expected_output(c.shown, newline, lines);
    const bool output_readable = c.stdout_to == StdoutTo::Pipe || c.stdout_to == StdoutTo::File;
    const auto output_of = [&](const std::string &piped) {
        return c.stdout_to == StdoutTo::File ? run.read_file("stdout.txt") : piped;
    };

    // A run that hangs is ended outright once the hung call is in the log.
    const ChildResult result = run_program(run, [&] {
        return run_child(launch, kDeadline,
                         watch_run(run,
                                   {.calls = expected_log,
                                    .output = output_readable ? std::optional(expected_out) : std::nullopt,
                                    .hangs = c.cut == Cut::Hang},
                                   output_of));
    });

    switch (c.cut) {
    case Cut::None:
    case Cut::Quit:
        ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
        EXPECT_EQ(result.exit_status, c.cut == Cut::Quit ? kQuitStatus : 0) << run.stderr_text();
        break;
    case Cut::Crash:
        EXPECT_FALSE(result.exited && result.exit_status == 0) << "a crash reported as success";
        EXPECT_FALSE(result.killed_by_us) << how_it_ended(result);
        break;
    case Cut::Hang: EXPECT_TRUE(result.killed_by_us) << how_it_ended(result); break;
    }
    EXPECT_EQ(run.calls(), expected_log);
    if (output_readable) {
        EXPECT_EQ(output_of(result.stdout_bytes), expected_out);
    }
    if (c.library_file != LibraryFile::None) {
        EXPECT_EQ(run.read_file(kLibraryFile), kLibraryFileText);
    }
}

const std::string kLongArgument(20000, 'x');

std::vector<RunCase> run_cases()
{
    const std::vector<int> pattern{10, 0, 5, 15};
    std::vector<RunCase> all{
        // A handle with all 32 bits in use catches one cut short on its way.
        {.name = "normal run",
         .script = "handle=0x12345678 reads=33,66,99,120",
         .handle = 0x12345678,
         .shown = {33, 66, 99, 120}},
        {.name = "standard output to a file",
         .script = "handle=7 reads=1,2,3,4",
         .handle = 7,
         .shown = {1, 2, 3, 4},
         .stdout_to = StdoutTo::File},
        {.name = "bytes above 127 print unsigned",
         .script = "reads=200,255,128,127",
         .shown = {200, 255, 128, 127}},
        {.name = "first read stores nothing", .script = "reads=-,7,8,9", .shown = {0, 7, 8, 9}},
        {.name = "later reads store nothing", .script = "reads=11,-,-,44", .shown = {11, 11, 11, 44}},
        {.name = "no read stores anything", .script = "reads=-,-,-,-", .shown = {0, 0, 0, 0}},
        {.name = "failed open returning 0",
         .script = "handle=0 reads=-,-,-,-",
         .handle = 0,
         .shown = {0, 0, 0, 0}},
        {.name = "failed open returning -1",
         .script = "handle=-1 reads=-,-,-,-",
         .handle = -1,
         .shown = {0, 0, 0, 0}},
        // Options, numbers, empty strings, a very long one, non-ASCII text and
        // format directives: none changes anything.
        {.name = "arguments of every kind",
         .script = "reads=5,6,7,8",
         .shown = {5, 6, 7, 8},
         .args = {"--help", "-v", "/?", "--port=3", "16", "0", "255", "", "", kLongArgument,
                  "\xd0\xbf\xd0\xbe\xd1\x80\xd1\x82", "\xe6\x97\xa5\xe6\x9c\xac", "%d %s %n"}},

        // Standard descriptors closed or unwritable: the run is the same, and a
        // file the library opens does not take the place of one and receive
        // the program's lines (or anyone's messages).
        {.name = "standard output closed",
         .script = "reads=1,2,3,4",
         .shown = {1, 2, 3, 4},
         .stdout_to = StdoutTo::Closed,
         .library_file = LibraryFile::AtOpen},
        {.name = "standard output closed, library file opened at load",
         .script = "reads=1,2,3,4",
         .shown = {1, 2, 3, 4},
         .stdout_to = StdoutTo::Closed,
         .library_file = LibraryFile::AtLoad},
        // Not under Wine: Wine's own connection to its server then takes
        // descriptor 0 or 1, and the run breaks off after its first write
        // (docs/tests.md). Windows has no descriptors there to take.
        {.name = "standard input and output closed",
         .script = "reads=1,2,3,4",
         .shown = {1, 2, 3, 4},
         .stdout_to = StdoutTo::Closed,
         .stdin_closed = true,
         .library_file = LibraryFile::AtLoad,
         .only = Only::Linux},
        // The library's warnings on standard error must not reach its file.
        {.name = "standard error closed",
         .script = "reads=1,2,3,4 warn",
         .shown = {1, 2, 3, 4},
         .stderr_closed = true,
         .library_file = LibraryFile::AtLoad},
        {.name = "standard output on a full device",
         .script = "reads=1,2,3,4",
         .shown = {1, 2, 3, 4},
         .stdout_to = StdoutTo::FullDevice},
        // On Linux the program keeps the usual SIGPIPE: it ends there, as
        // other command-line tools do.
        {.name = "standard output to a pipe whose reader has gone",
         .script = "reads=1,2,3,4",
         .shown = {1, 2, 3, 4},
         .stdout_to = StdoutTo::BrokenPipe,
         .only = Only::Windows},

        // The library ends the run early: the file holds exactly the lines
        // printed before the call that did not return. A call at a write and
        // one at a read, so that one line too many or too few shows.
        {.name = "hangs in the second write, then killed",
         .script = "reads=10,0,5,15",
         .shown = pattern,
         .stdout_to = StdoutTo::File,
         .cut = Cut::Hang,
         .at = 4},
        {.name = "hangs in the third read, then killed",
         .script = "reads=10,0,5,15",
         .shown = pattern,
         .stdout_to = StdoutTo::File,
         .cut = Cut::Hang,
         .at = 7},
        {.name = "crashes in the first read",
         .script = "reads=10,0,5,15",
         .shown = pattern,
         .stdout_to = StdoutTo::File,
         .cut = Cut::Crash,
         .at = 3},
        {.name = "ends the process in the last write",
         .script = "reads=10,0,5,15",
         .shown = pattern,
         .stdout_to = StdoutTo::File,
         .cut = Cut::Quit,
         .at = 8},
        // The library's own lines and the program's, in the order of the calls.
        {.name = "library writes its own lines",
         .script = "reads=10,0,5,15",
         .shown = pattern,
         .stdout_to = StdoutTo::File,
         .chatter = true},
    };
    // Read before main: the cases depend on the build under test.
    const char *format = std::getenv("PORT_TEST_IMAGE_FORMAT");
    const bool windows = format != nullptr && std::string(format) == "pe";
    std::vector<RunCase> cases;
    for (const RunCase &c : all) {
        if (c.only == Only::Everywhere || c.only == (windows ? Only::Windows : Only::Linux)) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PortTestRun, ::testing::ValuesIn(run_cases()),
                         [](const ::testing::TestParamInfo<RunCase> &info) {
                             return test_name(info.param.name);
                         });

// A whole run on the stand-in, which logs no calls: ended early on its
// output alone.
ChildResult run_standin(const ProgramCase &run)
{
    const std::string expected = expected_output({10, 0, 5, 15}, Platform::current().newline);
    return run_program(run, [&] {
        return run_child(run.with_standin(), kDeadline, watch_run(run, {.calls = "", .output = expected}));
    });
}

// The stand-in simulates a board with input port 0 wired to output port 2,
// and says so on standard error, so that nobody takes its answers for a
// board's.
TEST(StandinRun, ReadsBackEachValueWrittenAndSaysNoDeviceIsAttached)
{
    ProgramCase run;
    const ChildResult result = run_standin(run);

    ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.stdout_bytes, expected_output({10, 0, 5, 15}, Platform::current().newline));
    EXPECT_EQ(run.stderr_text(),
              "KALDRIX stand-in: no device is attached; reads return the last value written" +
                  Platform::current().newline);
}

// The note for the person with the board shows a whole run on a board whose
// input port 0 is wired to output port 2, which the stand-in simulates: its
// example lines must be what the program prints. What the note says of the
// exit status is shown by rows of PortTestRun: 0 when every call returns
// ("normal run"), not 0 when the library crashes the program ("crashes in
// the first read"), the library's own status when it ends the process
// ("ends the process in the last write").
TEST(StandinRun, PrintsTheExampleRunOfTheNote)
{
    const std::string note_path = Platform::current().note;
    std::ifstream note(note_path);
    ASSERT_TRUE(note) << "cannot read " << note_path;
    const std::string newline = Platform::current().newline;
    std::string example;
    std::string line;
    while (std::getline(note, line)) {
        if (line.rfind("    write to port 2: ", 0) == 0 || line.rfind("    read from port 0: ", 0) == 0) {
            example += line.substr(4) + newline;
        }
    }
    ProgramCase run;
    const ChildResult result = run_standin(run);

    ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
    EXPECT_EQ(example, result.stdout_bytes) << "the example run in " << note_path;
}

// The loader refuses to start the program, with its own status and a message
// that names the library.
TEST(MissingLibrary, ProgramDoesNotStartAndTheLoaderNamesTheLibrary)
{
    ProgramCase run;
    const ChildResult result = run_child(run.without_library(), kDeadline, watch_start(run));

    ASSERT_TRUE(result.exited) << how_it_ended(result) << "; stderr:\n" << run.stderr_text();
    EXPECT_EQ(result.exit_status, Platform::current().missing_library_status) << run.stderr_text();
    EXPECT_EQ(result.stdout_bytes, "");
    EXPECT_NE(run.stderr_text().find(Platform::current().library_file), std::string::npos)
        << run.stderr_text();
}

}  // namespace
