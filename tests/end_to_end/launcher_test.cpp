// The launcher in the release archive, run by Wine's cmd as a double-click
// runs it: from a folder whose name cmd would take apart if a path were left
// unquoted, for a user whose folder's path has spaces, started from another
// current folder, with the key it waits for given on standard input. What it shows, the report it keeps in
// the user's folder, its exit status, and the program's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform.h"
#include "program_case.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kDeadline{60};
constexpr const char *kLauncher = "run-port-test.cmd";
constexpr const char *kFolder = "Program Files (x86)/port test & co's !v2!";
constexpr const char *kPrompt = "Press any key";
constexpr const char *kReportIsIn = "This report is kept in ";

struct LauncherCase {
    std::string name;
    std::string script;  // what the fake answers
    std::vector<int> shown = {};
    std::size_t calls = 9;  // the calls the fake logs
    bool library = true;    // KALDRIX.dll beside port-test.exe
    bool program = true;    // port-test.exe beside the launcher
    bool key = true;        // the key is given once it asks for one
    bool twice = false;
    int status = 0;                // the launcher's exit status, as Wine gives it to Linux
    std::string status_line = {};  // in the report
    std::string meaning = {};      // in the report, after "It means: "
};

std::ostream &operator<<(std::ostream &out, const LauncherCase &c)
{
    return out << c.name;
}

std::string windows_path(const fs::path &unix_path)
{
    std::string path = "Z:" + unix_path.string();
    for (char &c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

std::string read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> file_names_in(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The report's path as the launcher prints it, on the C: drive of the Wine
// prefix, as a path here; empty where the screen names none.
fs::path report_named_on(const std::string &screen)
{
    const std::size_t at = screen.find(kReportIsIn);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + std::string(kReportIsIn).size();
    std::string path = screen.substr(start, screen.find("\r\n", start) - start);
    if (path.rfind("C:\\", 0) != 0) {
        return path;  // not where a user's folder is: the test says so
    }
    for (char &c : path) {
        c = c == '\\' ? '/' : c;
    }
    return fs::path(Platform::current().wine_prefix_dir) / "drive_c" / path.substr(3);
}

// A user folder whose path has spaces, as many have. Wine takes USERPROFILE
// from the prefix's volatile registry, which lasts as long as the prefix's
// server: the suite's fixture keeps that one running.
constexpr const char *kProfile = "C:\\users\\port test user";

class Launcher : public ::testing::TestWithParam<LauncherCase> {
  public:
    static void SetUpTestSuite()
    {
        const Platform &platform = Platform::current();
        if (platform.release_dir.empty()) {
            return;
        }
        fs::create_directories(fs::path(platform.wine_prefix_dir) / "drive_c/users/port test user");
        ChildLaunch set_profile;
        set_profile.argv = platform.command(
            "reg", {"add", "HKCU\\Volatile Environment", "/v", "USERPROFILE", "/d", kProfile, "/f"});
        set_profile.working_dir = fs::temp_directory_path().string();
        set_profile.stderr_file = "/dev/null";
        profile_set = run_child(set_profile, kDeadline).exit_status == 0;
    }

  protected:
    void SetUp() override
    {
        if (Platform::current().release_dir.empty()) {
            GTEST_SKIP() << "the launcher is the Windows release's";
        }
        ASSERT_TRUE(profile_set) << "cannot set USERPROFILE in the Wine prefix";
    }
    static bool profile_set;
};

bool Launcher::profile_set = false;

TEST_P(Launcher, RunsTheProgramBesideItAndKeepsAReport)
{
    const LauncherCase &c = GetParam();
    const Platform &platform = Platform::current();
    const std::string crlf = "\r\n";
    ProgramCase run;  // its folder is the current folder, not the launcher's
    const fs::path folder = fs::path(run.path(kFolder));
    fs::create_directories(folder);
    for (const auto &entry : fs::directory_iterator(platform.release_dir)) {
        fs::copy(entry.path(), folder / entry.path().filename());
    }
    if (c.library) {
        fs::copy(fs::path(platform.fake_dir) / "KALDRIX.dll", folder / "KALDRIX.dll");
    }
    if (!c.program) {
        fs::remove(folder / "port-test.exe");
    }
    const std::vector<std::string> files_placed = file_names_in(folder);

    ChildLaunch launch = run.with_fake(c.script);
    launch.argv = platform.command((folder / kLauncher).string(), {});
    launch.environment[platform.library_path_variable] = std::nullopt;  // only what is beside it
    launch.stdin_from_test = true;
    const auto key_when_asked = [&](const std::string &screen) -> std::optional<std::string> {
        return c.key && screen.find(kPrompt) != std::string::npos ? std::optional<std::string>("x")
                                                                  : std::nullopt;
    };
    // Without the key, it must still wait once it has asked for one.
    std::optional<Clock::time_point> asked_at;
    const auto waited = [&](const std::string &screen) -> std::optional<std::string> {
        if (c.key || screen.find(kPrompt) == std::string::npos) {
            return std::nullopt;
        }
        asked_at = asked_at.value_or(Clock::now());
        if (Clock::now() - *asked_at > std::chrono::seconds(2)) {
            return "still waiting for a key 2 s after asking";
        }
        return std::nullopt;
    };

    std::string first_report;
    fs::path first_report_path;
    for (int round = 0; round < (c.twice ? 2 : 1); ++round) {
        const ChildResult result = run_child(launch, kDeadline, waited, key_when_asked);
        const std::string &screen = result.stdout_bytes;
        if (c.key) {
            ASSERT_TRUE(result.exited) << how_it_ended(result) << "; screen:\n" << screen;
            EXPECT_EQ(result.exit_status, c.status) << screen;
        } else {
            EXPECT_TRUE(result.killed_by_us) << "it did not wait for a key: " << how_it_ended(result);
        }
        EXPECT_NE(screen.find(kPrompt), std::string::npos) << screen;

        EXPECT_EQ(file_names_in(folder), files_placed) << "the launcher wrote into the program's folder";

        if (!c.program) {
            EXPECT_NE(screen.find("port-test.exe is not in " + windows_path(folder) + "\\" + crlf),
                      std::string::npos)
                << screen;
            EXPECT_EQ(screen.find(kReportIsIn), std::string::npos) << screen;
            continue;
        }
        const fs::path report_path = report_named_on(screen);
        ASSERT_FALSE(report_path.empty()) << "the screen names no report:\n" << screen;
        EXPECT_NE(screen.find(kReportIsIn + std::string(kProfile) + "\\port-test-report-"), std::string::npos)
            << "the report is not in the user's folder:\n"
            << screen;
        const std::string report = read_text(report_path);
        ASSERT_FALSE(report.empty()) << "no report at " << report_path;
        EXPECT_NE(screen.find(report), std::string::npos) << "the screen does not show the report:\n"
                                                          << screen;

        EXPECT_EQ(report.rfind("port-test " + platform.version + " run report" + crlf, 0), 0U) << report;
        EXPECT_NE(report.find(crlf + "Folder: " + windows_path(folder) + "\\" + crlf), std::string::npos)
            << report;
        EXPECT_NE(report.find(crlf + "KALDRIX.dll: " + (c.library ? "beside" : "NOT beside")),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find(crlf + "Windows: Microsoft Windows "), std::string::npos) << report;
        EXPECT_NE(report.find(", " + platform.windows_bits + " (processor "), std::string::npos) << report;
        const std::string lines =
            expected_output(c.shown, crlf, c.calls == 9 ? 8 : lines_before_call(c.calls));
        EXPECT_NE(report.find(crlf + "What port-test.exe printed:" + crlf + lines + crlf +
                              "Exit status: " + c.status_line + crlf + "It means: " + c.meaning),
                  std::string::npos)
            << report;
        EXPECT_EQ(run.calls(), c.library ? expected_calls(1, c.shown, c.calls) : "");

        if (round == 0) {
            first_report = report;
            first_report_path = report_path;
        } else {
            EXPECT_NE(report_path, first_report_path) << "the second run took the first one's report";
            EXPECT_EQ(read_text(first_report_path), first_report) << "the first run's report changed";
            fs::remove(first_report_path);
        }
        fs::remove(run.path("calls.log"));
        if (round + 1 == (c.twice ? 2 : 1)) {
            fs::remove(report_path);
        }
    }
}

std::vector<LauncherCase> launcher_cases()
{
    const std::vector<int> pattern{10, 0, 5, 15};
    const std::string every_call_returned = "every call into KALDRIX.dll returned";
    return {
        {.name = "normal run",
         .script = "reads=33,66,99,120",
         .shown = {33, 66, 99, 120},
         .status_line = "0",
         .meaning = every_call_returned},
        {.name = "waits for a key",
         .script = "reads=33,66,99,120",
         .shown = {33, 66, 99, 120},
         .key = false,
         .status_line = "0",
         .meaning = every_call_returned},
        {.name = "a second run keeps the first report",
         .script = "reads=1,2,3,4",
         .shown = {1, 2, 3, 4},
         .twice = true,
         .status_line = "0",
         .meaning = every_call_returned},
        // Wine gives Linux the low byte of Windows' status.
        {.name = "library crashes in the first read",
         .script = "reads=10,0,5,15 crash=3",
         .shown = pattern,
         .calls = 3,
         .status = 0x05,
         .status_line = "-1073741819 (0xC0000005)",
         .meaning = "it crashed: an access violation"},
        {.name = "library ends the process in the last write",
         .script = "reads=10,0,5,15 quit=8",
         .shown = pattern,
         .calls = 8,
         .status = 7,
         .status_line = "7",
         .meaning = "KALDRIX.dll ended the program itself, with this status"},
        {.name = "no KALDRIX.dll beside the program",
         .script = "",
         .shown = pattern,
         .calls = 0,
         .library = false,
         .status = 0x35,
         .status_line = "-1073741515 (0xC0000135)",
         .meaning =
             "Windows could not start it: KALDRIX.dll, or a DLL that KALDRIX.dll needs, was not found"},
        {.name = "no port-test.exe beside the launcher", .script = "", .program = false, .status = 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, Launcher, ::testing::ValuesIn(launcher_cases()),
                         [](const ::testing::TestParamInfo<LauncherCase> &info) {
                             return test_name(info.param.name);
                         });

}  // namespace
