// The launcher in the release archive, run by Wine's cmd as a double-click
// runs it: from a folder whose name cmd would take apart if a path were left
// unquoted, for a user whose folder's path has spaces, started from another
// current folder, with the key it waits for given on standard input. What
// it shows before and after the run, the report it keeps in the user's
// folder, its exit status, and the program's calls; and that the archive's
// note reads every ending as the launcher does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform.h"
#include "program_case.h"
#include "run_watch.h"
#include "tool_output.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kDeadline{60};
// How long a settled launcher may take to do what comes next: to make the
// first call once its window says the program runs, to ask for a key once
// the last call is logged, to end once given the key. Wide, for a loaded
// machine; a correct launcher takes a fraction of it.
constexpr std::chrono::seconds kTimeForTheNextStep{10};
constexpr const char *kLauncher = "run-port-test.cmd";
constexpr const char *kFolder = "Program Files (x86)/port test & co's !v2!";
constexpr const char *kPrompt = "Press any key";
constexpr const char *kReportIsIn = "This report is kept in ";
constexpr const char *kReportWillBeIn = "Its report: ";
constexpr const char *kRunning = "port-test.exe is running from ";
constexpr const char *kIfNothingMore =
    "If nothing more appears, port-test.exe has not ended. Its lines show how\r\n"
    "far it got: with fewer than 8, a call into KALDRIX.dll has not returned;\r\n"
    "with all 8, it is stuck after its last call. Press Ctrl+C to end it, and\r\n"
    "on Windows answer N to see how it ended.\r\n";
constexpr const char *kCopyTheWindow =
    "To send what happened, copy this window's text: select it with the mouse\r\n"
    "and press Enter. PLACING.txt, under \"Reporting a problem\", says what to\r\n"
    "add and where to send it.\r\n";
const std::string kCrlf = "\r\n";

// A user folder whose path has spaces, as many have. Wine takes USERPROFILE
// from the prefix's volatile registry, which lasts as long as the prefix's
// server: the suite's fixture keeps that one running.
constexpr const char *kProfile = "C:\\users\\port test user";
constexpr const char *kMissingProfile = "C:\\users\\nobody here";
// A user folder of the case's own, for the cases that change what it takes.
constexpr const char *kOtherProfile = "C:\\users\\another user";

enum class Program { Beside, Missing, NotAProgram };
// How USERPROFILE reaches the launcher: the prefix's, or set by a shortcut
// (a wrapper .cmd that hands on to the launcher) to a folder that does not
// exist, or unset; or set to kOtherProfile, which refuses new files
// (immutable), is a full disk of its own, or a disk of 4 KiB that the run
// fills.
enum class Profile { Kept, Missing, Unset, Refusing, FullDisk, NearlyFullDisk };

struct LauncherCase {
    std::string name;
    std::string script;  // what the fake answers
    std::vector<int> shown = {};
    std::size_t calls = 9;  // the calls the fake logs
    bool library = true;    // KALDRIX.dll beside port-test.exe
    Program program = Program::Beside;
    bool launcher_alone = false;           // only the launcher in its folder
    std::string folder = kFolder;          // where the launcher is, under the case's folder
    Profile profile = Profile::Kept;       // USERPROFILE
    bool syswow64_cmd = false;             // (64-bit Windows) started by the 32-bit cmd
    bool key = true;                       // the key is given once it asks for one
    bool hangs = false;                    // the last call never returns
    bool name_claimed = false;             // another launch has claimed the first free report name
    int rounds = 1;                        // runs one after another
    int launches = 1;                      // runs at the same moment, in each round
    int status = 0;                        // the launcher's exit status, as Wine gives it to Linux
    std::string status_line = {};          // after "Exit status: "
    std::string meaning = {};              // after "It means: "
    std::string chatter = {};              // the library's own lines, before each call's
    bool lines_known = true;               // what the program printed can be foreseen
    std::vector<int> reports_before = {};  // report numbers in the user folder before the run
};

std::ostream &operator<<(std::ostream &out, const LauncherCase &c)
{
    return out << c.name;
}

std::string windows_path(const fs::path &unix_path)
{
    std::string path = "Z:" + unix_path.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A path on the C: drive of the Wine prefix, as a path here.
fs::path on_drive_c(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return fs::path(Platform::current().wine_prefix_dir) / "drive_c" / path.substr(3);
}

std::string read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> file_names_in(const fs::path &folder)
{
    std::vector<std::string> names;
    if (fs::is_directory(folder)) {
        for (const auto &entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The report's path after `label` on the screen, as a path here; empty
// where the screen names none or names one outside the prefix's C: drive.
fs::path report_named_on(const std::string &screen, const std::string &label)
{
    const std::size_t at = screen.find(label);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + label.size();
    const std::string path = screen.substr(start, screen.find(kCrlf, start) - start);
    return path.rfind("C:\\", 0) == 0 ? on_drive_c(path) : fs::path();
}

// The reports and claims in the user's folder.
std::vector<std::string> report_files()
{
    std::vector<std::string> names;
    for (const std::string &name : file_names_in(on_drive_c(kProfile))) {
        if (name.rfind("port-test-report-", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// kOtherProfile as the case has it, from construction to destruction:
// immutable, or a disk of 4 KiB of its own (tmpfs), full or empty. Both
// need root; `failure` says why it could not be made.
class OtherProfile {
  public:
    explicit OtherProfile(Profile profile) : profile_(profile), folder_(on_drive_c(kOtherProfile))
    {
        if (profile_ != Profile::Refusing && profile_ != Profile::FullDisk &&
            profile_ != Profile::NearlyFullDisk) {
            return;
        }
        fs::create_directories(folder_);
        if (profile_ == Profile::Refusing) {
            if (tool_status({"chattr", "+i", folder_.string()}) != 0) {
                failure = "chattr +i " + folder_.string() + " failed (it needs root)";
            }
            return;
        }
        if (tool_status({"mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", folder_.string()}) != 0) {
            failure = "cannot mount a disk of 4 KiB at " + folder_.string() + " (it needs root)";
            return;
        }
        mounted_ = true;
        if (profile_ == Profile::FullDisk) {
            std::ofstream(folder_ / "fills-the-disk.bin", std::ios::binary) << std::string(4096, 'x');
        }
    }
    ~OtherProfile()
    {
        if (profile_ == Profile::Refusing) {
            tool_status({"chattr", "-i", folder_.string()});
        }
        if (mounted_) {
            tool_status({"umount", "-l", folder_.string()});
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    OtherProfile(const OtherProfile &) = delete;
    OtherProfile &operator=(const OtherProfile &) = delete;
    std::string failure;

  private:
    Profile profile_;
    fs::path folder_;
    bool mounted_ = false;
};

// The number of a report named port-test-report-<n>.txt, else 0.
int report_number(const fs::path &report)
{
    const std::string name = report.filename().string();
    const std::string prefix = "port-test-report-";
    if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 5) {
        return 0;
    }
    return std::atoi(name.substr(prefix.size()).c_str());
}

class Launcher : public ::testing::TestWithParam<LauncherCase> {
  public:
    static void SetUpTestSuite()
    {
        const Platform &platform = Platform::current();
        if (platform.release_dir.empty()) {
            return;
        }
        fs::create_directories(on_drive_c(kProfile));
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

// One launch of the case: its own fake log, its reads, what it showed.
struct Launch {
    std::unique_ptr<ProgramCase> run = std::make_unique<ProgramCase>();
    std::vector<int> shown;
    ChildResult result;
};

// Puts the release, as the case has it, into `folder`.
void place_release(const LauncherCase &c, const fs::path &folder)
{
    const Platform &platform = Platform::current();
    fs::create_directories(folder);
    for (const auto &entry : fs::directory_iterator(platform.release_dir)) {
        if (!c.launcher_alone || entry.path().filename() == kLauncher) {
            fs::copy(entry.path(), folder / entry.path().filename());
        }
    }
    if (c.library && !c.launcher_alone) {
        fs::copy(fs::path(platform.fake_dir) / "KALDRIX.dll", folder / "KALDRIX.dll");
    }
    if (c.program == Program::Missing) {
        fs::remove(folder / "port-test.exe");
    } else if (c.program == Program::NotAProgram) {
        write_text(folder / "port-test.exe", "a damaged download, not a program\r\n");
    }
}

// The command that starts the launcher: directly, or, where the case needs
// it, through a wrapper in `wrapper_dir` that a shortcut could be: it sets
// USERPROFILE and hands on to the launcher, with the 32-bit cmd if asked.
std::vector<std::string> start_command(const LauncherCase &c, const fs::path &launcher,
                                       const fs::path &wrapper_dir)
{
    const Platform &platform = Platform::current();
    if (c.profile == Profile::Kept && !c.syswow64_cmd) {
        return platform.command(launcher.string(), {});
    }
    std::string wrapper = "@echo off" + kCrlf;
    if (c.profile == Profile::Missing) {
        wrapper += "set \"USERPROFILE=" + std::string(kMissingProfile) + "\"" + kCrlf;
    } else if (c.profile == Profile::Unset) {
        wrapper += "set USERPROFILE=" + kCrlf;
    } else if (c.profile != Profile::Kept) {
        wrapper += "set \"USERPROFILE=" + std::string(kOtherProfile) + "\"" + kCrlf;
    }
    // Handed on, not called: the wrapper ends where the launcher does, with
    // its status, as a window started by a shortcut would.
    wrapper += "\"" + windows_path(launcher) + "\"" + kCrlf;
    const fs::path wrapper_path = wrapper_dir / "shortcut.cmd";
    write_text(wrapper_path, wrapper);
    if (c.syswow64_cmd) {
        return platform.command("C:\\windows\\syswow64\\cmd.exe", {"/c", windows_path(wrapper_path)});
    }
    return platform.command(wrapper_path.string(), {});
}

// What port-test.exe printed, as the report or the window shows it.
std::string printed(const LauncherCase &c, const std::vector<int> &shown)
{
    if (!c.chatter.empty()) {
        return expected_output_with_chatter(shown, kCrlf, c.chatter);
    }
    return expected_output(shown, kCrlf, c.calls == 9 ? 8 : lines_before_call(c.calls));
}

// Ends a launch once its result is settled: the window has asked for a key
// (the key then ends it), a hung call is logged and the window has said
// what to do, or a step that must follow has not come in time, the first
// of them being anything at all in the window.
StopWhen watch_launch(const LauncherCase &c, const ProgramCase &run, const std::string &calls)
{
    struct Seen {
        Clock::time_point started = Clock::now();
        std::optional<Clock::time_point> running, complete, asked;
    };
    auto seen = std::make_shared<Seen>();
    // A program that does not end after its last call has printed all its
    // lines only once the report holds them.
    const std::string all_lines = c.hangs && c.calls == 9 ? printed(c, c.shown) : "";
    return [&c, &run, calls, seen, all_lines](const std::string &screen) -> std::optional<std::string> {
        const auto now = Clock::now();
        const auto since = [&](std::optional<Clock::time_point> &when, bool happened) {
            if (happened) {
                when = when.value_or(now);
            }
            return when && now - *when > kTimeForTheNextStep;
        };
        const std::string logged = run.calls();
        if (screen.empty() && logged.empty() && now - seen->started > kTimeToStart) {
            return "nothing in the window " + std::to_string(kTimeToStart.count()) + " s after the start";
        }
        if (logged != calls.substr(0, logged.size())) {
            return "the call log holds a call that a correct run does not make";
        }
        if (has(screen, kPrompt)) {
            seen->asked = seen->asked.value_or(now);
            if (!c.key && now - *seen->asked > std::chrono::seconds(2)) {
                return "still waiting for a key 2 s after asking";
            }
            if (since(seen->asked, true)) {
                return "still running " + std::to_string(kTimeForTheNextStep.count()) + " s after the key";
            }
            return std::nullopt;
        }
        if (c.hangs && logged == calls && has(screen, kIfNothingMore) &&
            has(read_text(report_named_on(screen, kReportWillBeIn)), all_lines)) {
            return "the hung call is logged and the window says what to do";
        }
        if (since(seen->complete, logged == calls)) {
            return c.hangs ? "the hung call is logged, but the window does not say what to do"
                           : "no key asked for " + std::to_string(kTimeForTheNextStep.count()) +
                                 " s after the last call";
        }
        if (!calls.empty() && logged.empty() && has(screen, kIfNothingMore) && since(seen->running, true)) {
            return "no call " + std::to_string(kTimeForTheNextStep.count()) +
                   " s after the window said port-test.exe runs";
        }
        return std::nullopt;
    };
}

void check_ending_text(const LauncherCase &c, const std::string &text, const std::vector<int> &shown)
{
    const std::string ending = "Exit status: " + c.status_line + kCrlf + "It means: " + c.meaning;
    if (c.lines_known) {
        EXPECT_TRUE(has(text, kCrlf + printed(c, shown) + kCrlf + ending)) << text;
    } else {
        EXPECT_TRUE(has(text, kCrlf + ending)) << text;
    }
}

// Checks one finished launch; gives the report's path and text, if it kept one.
std::optional<std::pair<fs::path, std::string>> check_launch(const LauncherCase &c, const Launch &launch,
                                                             const fs::path &folder)
{
    const Platform &platform = Platform::current();
    const ChildResult &result = launch.result;
    const std::string &screen = result.stdout_bytes;
    if (c.hangs) {
        EXPECT_TRUE(result.killed_by_us) << how_it_ended(result) << "; screen:\n" << screen;
        EXPECT_EQ(result.killed_because, "the hung call is logged and the window says what to do") << screen;
    } else if (!c.key) {
        EXPECT_EQ(result.killed_because, "still waiting for a key 2 s after asking") << screen;
    } else {
        EXPECT_TRUE(result.exited) << how_it_ended(result) << "; screen:\n" << screen;
        EXPECT_EQ(result.exit_status, c.status) << screen;
    }
    EXPECT_EQ(has(screen, kPrompt), !c.hangs) << screen;
    EXPECT_FALSE(has(screen, "ended the program itself") && c.program != Program::Beside) << screen;
    EXPECT_EQ(launch.run->calls(), c.library ? expected_calls(1, launch.shown, c.calls) : "");

    if (c.program != Program::Beside || c.launcher_alone) {
        EXPECT_TRUE(has(screen, "port-test.exe is not in " + windows_path(folder) + "\\" + kCrlf) ||
                    c.program == Program::NotAProgram)
            << screen;
    }
    if (c.program == Program::Missing || c.launcher_alone) {
        EXPECT_TRUE(has(screen, "unpack the whole" + kCrlf + "archive first (right-click it, Extract All)"))
            << screen;
        EXPECT_FALSE(has(screen, kRunning)) << screen;
        EXPECT_FALSE(has(screen, "report")) << screen;
        return std::nullopt;
    }

    // Before the run: where it runs from, the report, what to do if it hangs.
    const std::size_t running_at = screen.find(kRunning + windows_path(folder) + "\\" + kCrlf);
    EXPECT_NE(running_at, std::string::npos) << screen;
    EXPECT_TRUE(has(screen, kIfNothingMore)) << screen;
    const std::string semicolon_said =
        "The folder's name has a ; (semicolon) in it, so Windows may not use the" + kCrlf +
        "KALDRIX.dll beside port-test.exe. If KALDRIX.dll is not found, move the" + kCrlf +
        "folder to one whose name has no ; and run this again." + kCrlf;
    EXPECT_EQ(has(screen, semicolon_said), c.folder.find(';') != std::string::npos) << screen;

    const bool every_call_returned = c.meaning == "every call into KALDRIX.dll returned";
    if (c.profile == Profile::NearlyFullDisk) {
        // The report could not take all that was written to it: the window
        // says so, and shows the ending itself.
        const fs::path report_path = report_named_on(screen, kReportWillBeIn);
        EXPECT_FALSE(report_path.empty()) << screen;
        EXPECT_TRUE(has(screen, "The report " + std::string(kOtherProfile) + "\\port-test-report-"))
            << screen;
        EXPECT_TRUE(has(screen, ".txt is incomplete:" + kCrlf +
                                    "not all that was written to it is there (its disk may be full)." +
                                    kCrlf + "Exit status: " + c.status_line + kCrlf +
                                    "It means: " + c.meaning + kCrlf + kCopyTheWindow))
            << screen;
        EXPECT_FALSE(has(screen, "report is kept in")) << screen;
        return std::nullopt;
    }
    if (c.profile != Profile::Kept) {
        const std::string why =
            c.profile == Profile::Unset ? "USERPROFILE is not set, so there is no user folder to keep it in"
            : c.profile == Profile::Missing  ? "the user folder named in USERPROFILE does not exist"
            : c.profile == Profile::Refusing ? "the user folder refuses a new file"
                                             : "the user folder takes no new report (its disk may be full)";
        EXPECT_TRUE(has(screen, "No report is kept: " + why + "." + kCrlf)) << screen;
        EXPECT_TRUE(has(screen, "No report was kept: " + why + "." + kCrlf)) << screen;
        EXPECT_FALSE(has(screen, "report is kept in")) << screen;
        EXPECT_FALSE(has(screen, kReportWillBeIn)) << screen;
        if (c.profile == Profile::Missing) {
            EXPECT_TRUE(has(screen, "USERPROFILE names: " + std::string(kMissingProfile) + kCrlf)) << screen;
        }
        check_ending_text(c, screen, launch.shown);
        EXPECT_TRUE(has(screen, "No report was kept: " + why + "." + kCrlf + kCopyTheWindow)) << screen;
        return std::nullopt;
    }

    const fs::path report_path = report_named_on(screen, kReportWillBeIn);
    EXPECT_FALSE(report_path.empty()) << "the screen names no report in the user's folder before the run:\n"
                                      << screen;
    EXPECT_TRUE(has(screen, kReportWillBeIn + std::string(kProfile) + "\\port-test-report-")) << screen;
    EXPECT_TRUE(has(screen, "The report keeps every line, even if this window closes." + kCrlf)) << screen;
    const std::string report = read_text(report_path);
    EXPECT_FALSE(report.empty()) << "no report at " << report_path;
    EXPECT_EQ(report.rfind("port-test " + platform.version + " run report" + kCrlf, 0), 0U) << report;
    EXPECT_TRUE(has(report, kCrlf + "Folder: " + windows_path(folder) + "\\" + kCrlf)) << report;
    EXPECT_TRUE(has(report, kCrlf + "KALDRIX.dll: " + (c.library ? "beside" : "NOT beside"))) << report;
    EXPECT_TRUE(has(report, kCrlf + "Windows: Microsoft Windows ")) << report;
    EXPECT_TRUE(has(report, ", " + platform.windows_bits + " (processor ")) << report;
    if (c.hangs) {
        // What the report holds when the window is closed or Ctrl+C ends it.
        EXPECT_TRUE(has(report, kCrlf + "What port-test.exe printed:" + kCrlf + printed(c, launch.shown)) &&
                    !has(report, "Exit status"))
            << report;
        return std::make_pair(report_path, report);
    }
    EXPECT_TRUE(has(report, kCrlf + "What port-test.exe printed:" + kCrlf)) << report;
    check_ending_text(c, report, launch.shown);
    EXPECT_TRUE(has(screen, report)) << "the screen does not show the report:\n" << screen;
    EXPECT_EQ(report_named_on(screen, kReportIsIn), report_path) << screen;
    // What to send, where not every call returned.
    const std::string send = "To send what happened, send " + report_path.filename().string() +
                             " from that folder." + kCrlf + "PLACING.txt, under \"Reporting a problem\"";
    EXPECT_EQ(has(screen, send), !every_call_returned) << screen;
    return std::make_pair(report_path, report);
}

TEST_P(Launcher, RunsTheProgramBesideItAndSaysHowItEnded)
{
    const LauncherCase &c = GetParam();
    const Platform &platform = Platform::current();
    if (c.syswow64_cmd && platform.windows_bits != "64-bit") {
        GTEST_SKIP() << "only 64-bit Windows has a 32-bit cmd beside its own";
    }
    ProgramCase place;  // its folder is the current folder, not the launcher's
    const fs::path folder = fs::path(place.path(c.folder));
    place_release(c, folder);
    const std::vector<std::string> files_placed = file_names_in(folder);
    if (c.profile == Profile::Missing) {
        fs::remove_all(on_drive_c(kMissingProfile));  // as an earlier run may have left it
    }
    const OtherProfile other_profile(c.profile);
    if (!other_profile.failure.empty()) {
        GTEST_SKIP() << other_profile.failure;
    }
    // Reports of earlier runs, some deleted since: the new one comes after
    // the highest.
    std::vector<fs::path> earlier_reports;
    for (const int number : c.reports_before) {
        earlier_reports.push_back(on_drive_c(kProfile) /
                                  ("port-test-report-" + std::to_string(number) + ".txt"));
        write_text(earlier_reports.back(), "an earlier run's report" + kCrlf);
    }
    int highest_before = 0;
    for (const std::string &name : report_files()) {
        highest_before = std::max(highest_before, report_number(name));
    }
    // Another launch at this moment holds the claim on the first free name.
    fs::path claim;
    for (int number = 1; c.name_claimed && claim.empty(); ++number) {
        const std::string name = "port-test-report-" + std::to_string(number);
        const fs::path profile = on_drive_c(kProfile);
        if (!fs::exists(profile / (name + ".txt")) && !fs::exists(profile / (name + ".claim"))) {
            claim = profile / (name + ".claim");
            fs::create_directory(claim);
        }
    }
    const std::vector<std::string> reports_before = report_files();
    const std::vector<std::string> drive_c_before = file_names_in(on_drive_c("C:\\"));
    const std::vector<std::string> command = start_command(c, folder / kLauncher, place.path(""));

    std::map<fs::path, std::string> reports;  // every report kept, as it was shown
    for (int round = 0; round < c.rounds; ++round) {
        std::vector<Launch> launches(static_cast<std::size_t>(c.launches));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < launches.size(); ++i) {
            Launch &launch = launches[i];
            launch.shown = c.shown;
            std::string script = c.script;
            if (c.launches > 1 || c.rounds > 1) {  // reads of its own, to tell the reports apart
                launch.shown.clear();
                script += " reads=";
                for (int read = 1; read <= 4; ++read) {
                    launch.shown.push_back(round * 40 + static_cast<int>(i) * 4 + read);
                    script += std::to_string(launch.shown.back()) + (read < 4 ? "," : "");
                }
            }
            ChildLaunch child = launch.run->with_fake(script);
            child.argv = command;
            child.environment[platform.library_path_variable] = std::nullopt;  // only what is beside it
            child.stdin_from_test = true;
            const auto key_when_asked = [&c](const std::string &screen) -> std::optional<std::string> {
                return c.key && has(screen, kPrompt) ? std::optional<std::string>("x") : std::nullopt;
            };
            const std::string calls = c.library ? expected_calls(1, launch.shown, c.calls) : "";
            threads.emplace_back([&launch, child, calls, key_when_asked, &c] {
                launch.result = run_program(*launch.run, [&] {
                    return run_child(child, kDeadline, watch_launch(c, *launch.run, calls), key_when_asked);
                });
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        for (const Launch &launch : launches) {
            if (const auto report = check_launch(c, launch, folder)) {
                EXPECT_EQ(reports.count(report->first), 0U) << "two runs share " << report->first;
                reports[report->first] = report->second;
            }
        }
    }

    EXPECT_EQ(file_names_in(folder), files_placed) << "the launcher wrote into the program's folder";
    EXPECT_EQ(file_names_in(on_drive_c("C:\\")), drive_c_before) << "the launcher wrote at the drive's root";
    std::vector<std::string> new_files;
    for (const std::string &name : report_files()) {
        if (std::find(reports_before.begin(), reports_before.end(), name) == reports_before.end()) {
            new_files.push_back(name);
        }
    }
    EXPECT_EQ(new_files.size(), reports.size()) << "claims or reports left besides the runs' own";
    if (c.profile == Profile::Missing) {
        EXPECT_FALSE(fs::exists(on_drive_c(kMissingProfile))) << "the launcher made the missing user folder";
    }
    if (!claim.empty()) {
        fs::path claimed_report = claim;
        claimed_report.replace_extension(".txt");
        EXPECT_EQ(reports.count(claimed_report), 0U) << "the run took a name another launch had claimed";
        EXPECT_TRUE(fs::is_directory(claim)) << "the run removed another launch's claim";
        fs::remove(claim);
    }
    for (const auto &[path, text] : reports) {
        EXPECT_EQ(read_text(path), text) << "a report changed after its run showed it: " << path;
        EXPECT_GT(report_number(path), highest_before) << "a new report numbered below an earlier one";
        fs::remove(path);
    }
    for (const fs::path &earlier : earlier_reports) {
        EXPECT_EQ(read_text(earlier), "an earlier run's report" + kCrlf) << earlier;
        fs::remove(earlier);
    }
}

std::vector<LauncherCase> launcher_cases()
{
    const std::vector<int> pattern{10, 0, 5, 15};
    const std::vector<int> reads{33, 66, 99, 120};
    const std::string every_call_returned = "every call into KALDRIX.dll returned";
    const std::string returned_if_all_lines =
        "every call into KALDRIX.dll returned if all 8 lines are above; with fewer, KALDRIX.dll ended the "
        "program itself, with status 0";
    const auto ended_it = [](std::size_t lines) {
        return "KALDRIX.dll ended the program, or it was ended from outside (for example by Task Manager), "
               "with this status, after " +
               std::to_string(lines) + " of the 8 lines";
    };
    const std::string could_not_start_it =
        "Windows could not start port-test.exe itself: the file may be damaged or blocked. Unpack the "
        "archive "
        "again, after unblocking it: right-click the archive, Properties, tick Unblock";
    // Wine gives Linux the low byte of Windows' status, as for these.
    return {
        {.name = "normal run",
         .script = "reads=33,66,99,120",
         .shown = reads,
         .status_line = "0",
         .meaning = every_call_returned},
        {.name = "waits for a key",
         .script = "reads=33,66,99,120",
         .shown = reads,
         .key = false,
         .status_line = "0",
         .meaning = every_call_returned},
        {.name = "a second run keeps the first report",
         .script = "",
         .rounds = 2,
         .status_line = "0",
         .meaning = every_call_returned},
        {.name = "three runs at once, twice, keep a report each",
         .script = "",
         .rounds = 2,
         .launches = 3,
         .status_line = "0",
         .meaning = every_call_returned},
        {.name = "a name another launch has claimed is left to it",
         .script = "reads=33,66,99,120",
         .shown = reads,
         .name_claimed = true,
         .status_line = "0",
         .meaning = every_call_returned},
        {.name = "the library's standard error is kept in the report",
         .script = "reads=33,66,99,120 warn",
         .shown = reads,
         .status_line = "0",
         .meaning = every_call_returned,
         .chatter = "library warning "},
        {.name = "library crashes in the first read",
         .script = "reads=10,0,5,15 crash=3",
         .shown = pattern,
         .calls = 3,
         .status = 0x05,
         .status_line = "-1073741819 (0xC0000005)",
         .meaning = "it crashed: an access violation, code in its process used memory it may not use"},
        {.name = "library raises a C++ exception in the first read",
         .script = "reads=10,0,5,15 raise=3,0xE06D7363",
         .shown = pattern,
         .calls = 3,
         .status = 0x63,
         .status_line = "-529697949 (0xE06D7363)",
         .meaning = "it crashed: an unhandled C++ exception, from KALDRIX.dll, since port-test.exe has none "
                    "of its own"},
        {.name = "library ends the process at a breakpoint's code in the first write",
         .script = "reads=10,0,5,15 quit=2 quit_status=0x80000003",
         .shown = pattern,
         .calls = 2,
         .status = 0x03,
         .status_line = "-2147483645 (0x80000003)",
         .meaning = "it crashed: code in its process reached a breakpoint"},
        {.name = "library ends the process with Ctrl+C's code in the first write",
         .script = "reads=10,0,5,15 quit=2 quit_status=0xC000013A",
         .shown = pattern,
         .calls = 2,
         .status = 0x3A,
         .status_line = "-1073741510 (0xC000013A)",
         .meaning = "it was ended with Ctrl+C while a call into KALDRIX.dll had not returned"},
        {.name = "library ends the process with a missing entry point's code in the open",
         .script = "quit=1 quit_status=0xC0000139",
         .shown = pattern,
         .calls = 1,
         .status = 0x39,
         .status_line = "-1073741511 (0xC0000139)",
         .meaning = "Windows could not start it: KALDRIX.dll does not export hid_OpenDevice, hid_write and "
                    "hid_read by these names"},
        {.name = "library ends the process in the last write",
         .script = "reads=10,0,5,15 quit=8",
         .shown = pattern,
         .calls = 8,
         .status = 7,
         .status_line = "7",
         .meaning = ended_it(6)},
        // Status 1 is also what ending it from outside (Task Manager) gives.
        {.name = "library ends the process with status 1 after three lines",
         .script = "reads=10,0,5,15 quit=5 quit_status=1",
         .shown = pattern,
         .calls = 5,
         .status = 1,
         .status_line = "1",
         .meaning = ended_it(3)},
        {.name = "library ends the process with a code the launcher does not know",
         .script = "reads=10,0,5,15 quit=2 quit_status=0xDEAD0001",
         .shown = pattern,
         .calls = 2,
         .status = 0x01,
         .status_line = "-559087615 (0xDEAD0001)",
         .meaning = "Windows gave the code 0xDEAD0001: a crash, or a failure to start; which of them is not "
                    "known here"},
        {.name = "library ends the process with Ctrl+C's code after the last line",
         .script = "reads=10,0,5,15 unload_quits quit_status=0xC000013A",
         .shown = pattern,
         .status = 0x3A,
         .status_line = "-1073741510 (0xC000013A)",
         .meaning =
             "it was ended with Ctrl+C after every call into KALDRIX.dll had returned: the program did "
             "not end afterwards (KALDRIX.dll may hold it while it unloads)"},
        {.name = "library does not let the program end after the last line",
         .script = "reads=10,0,5,15 unload_hangs",
         .shown = pattern,
         .hangs = true},
        {.name = "library fails to initialise",
         .script = "init_fails",
         .shown = pattern,
         .calls = 0,
         .status = 0x42,
         .status_line = "-1073741502 (0xC0000142)",
         .meaning =
             "Windows could not start it: KALDRIX.dll, or a DLL it needs, failed to initialise, so the "
             "program did not start"},
        // Text of the library's own on the lines the program's are counted in.
        {.name = "library text without a newline on standard error",
         .script = "reads=33,66,99,120 unfinished=2",
         .shown = reads,
         .status_line = "0",
         .meaning = every_call_returned,
         .lines_known = false},
        {.name = "library text without a newline on standard output",
         .script = "reads=33,66,99,120 unfinished=1",
         .shown = reads,
         .status_line = "0",
         .meaning = every_call_returned,
         .lines_known = false},
        {.name = "library line that begins like the program's",
         .script = "reads=33,66,99,120 lookalike=1",
         .shown = reads,
         .status_line = "0",
         .meaning = every_call_returned,
         .lines_known = false},
        {.name = "a new report comes after the highest, not in a gap",
         .script = "reads=33,66,99,120",
         .shown = reads,
         .status_line = "0",
         .meaning = every_call_returned,
         .reports_before = {2, 3}},
        {.name = "a user folder that refuses a new file",
         .script = "reads=10,0,5,15 crash=3",
         .shown = pattern,
         .calls = 3,
         .profile = Profile::Refusing,
         .status = 0x05,
         .status_line = "-1073741819 (0xC0000005)",
         .meaning = "it crashed: an access violation, code in its process used memory it may not use"},
        {.name = "a user folder on a full disk",
         .script = "reads=33,66,99,120",
         .shown = reads,
         .profile = Profile::FullDisk,
         .status_line = "0",
         .meaning = returned_if_all_lines},
        {.name = "a user folder on a disk the run fills",
         .script = "reads=10,0,5,15 flood=8000",
         .shown = pattern,
         .profile = Profile::NearlyFullDisk,
         .status_line = "0",
         .meaning =
             "every call into KALDRIX.dll returned, or KALDRIX.dll ended the program itself with status 0: "
             "the report lost lines, so which of them is not known"},
        // Wine's loader does not find the KALDRIX.dll beside the program
        // then; for Windows it is documented of XP.
        {.name = "a folder with a semicolon in its name",
         .script = "",
         .shown = pattern,
         .calls = 0,
         .folder = "port;test",
         .status = 0x35,
         .status_line = "-1073741515 (0xC0000135)",
         .meaning =
             "Windows could not start it: KALDRIX.dll, or a DLL that KALDRIX.dll needs, was not found"},
        {.name = "library ends the process with status 0 after three lines",
         .script = "reads=10,0,5,15 quit=5 quit_status=0",
         .shown = pattern,
         .calls = 5,
         .status_line = "0",
         .meaning = "KALDRIX.dll ended the program itself, with status 0, after 3 of the 8 lines"},
        {.name = "a call hangs in the first read",
         .script = "reads=10,0,5,15 hang=3",
         .shown = pattern,
         .calls = 3,
         .hangs = true},
        {.name = "no KALDRIX.dll beside the program",
         .script = "",
         .shown = pattern,
         .calls = 0,
         .library = false,
         .status = 0x35,
         .status_line = "-1073741515 (0xC0000135)",
         .meaning =
             "Windows could not start it: KALDRIX.dll, or a DLL that KALDRIX.dll needs, was not found"},
        // cmd's own status for what it cannot start: 9009, whose low byte is 0x31.
        {.name = "a port-test.exe that is not a program",
         .script = "",
         .calls = 0,
         .library = false,
         .program = Program::NotAProgram,
         .status = 9009 & 0xff,
         .status_line = "9009",
         .meaning = could_not_start_it,
         .lines_known = false},
        // The library's own 9009 after lines is not cmd's for a program it
        // cannot start.
        {.name = "library ends the process with 9009 after three lines",
         .script = "reads=10,0,5,15 quit=5 quit_status=9009",
         .shown = pattern,
         .calls = 5,
         .status = 9009 & 0xff,
         .status_line = "9009",
         .meaning = ended_it(3)},
        {.name = "library ends the process with 9009 after three lines, with no report",
         .script = "reads=10,0,5,15 quit=5 quit_status=9009",
         .shown = pattern,
         .calls = 5,
         .profile = Profile::Unset,
         .status = 9009 & 0xff,
         .status_line = "9009",
         .meaning = "if no line of port-test.exe is above: " + could_not_start_it +
                    ". With lines above, KALDRIX.dll ended the program, or it was ended from outside (for "
                    "example by Task Manager), with this status"},
        {.name = "no port-test.exe beside the launcher",
         .script = "",
         .shown = pattern,
         .calls = 0,
         .program = Program::Missing,
         .status = 1},
        {.name = "only the launcher, opened inside the ZIP",
         .script = "",
         .calls = 0,
         .library = false,
         .launcher_alone = true,
         .folder = "Temp1_port-test-" + Platform::current().version + "-win32.zip",
         .status = 1},
        {.name = "the user folder does not exist",
         .script = "reads=33,66,99,120",
         .shown = reads,
         .profile = Profile::Missing,
         .status_line = "0",
         .meaning = returned_if_all_lines},
        {.name = "USERPROFILE is not set",
         .script = "reads=10,0,5,15 crash=3",
         .shown = pattern,
         .calls = 3,
         .profile = Profile::Unset,
         .status = 0x05,
         .status_line = "-1073741819 (0xC0000005)",
         .meaning = "it crashed: an access violation, code in its process used memory it may not use"},
        {.name = "started by the 32-bit cmd of 64-bit Windows",
         .script = "reads=33,66,99,120",
         .shown = reads,
         .syswow64_cmd = true,
         .status_line = "0",
         .meaning = every_call_returned},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, Launcher, ::testing::ValuesIn(launcher_cases()),
                         [](const ::testing::TestParamInfo<LauncherCase> &info) {
                             return test_name(info.param.name);
                         });

// What the launcher's claim of a report name relies on in cmd: a set that
// succeeds clears ERRORLEVEL in a .cmd file (Wine's mkdir leaves it as it
// was when it succeeds), and a mkdir that fails sets it.
TEST(LauncherCmd, SetClearsErrorlevelAndAFailedMkdirSetsIt)
{
    const Platform &platform = Platform::current();
    if (platform.release_dir.empty()) {
        GTEST_SKIP() << "the launcher is the Windows release's";
    }
    ProgramCase run;
    const fs::path probe = run.path("probe.cmd");
    write_text(probe, "@echo off" + kCrlf + "cmd /c exit 1" + kCrlf + "set \"x=1\"" + kCrlf +
                          "echo after set: %ERRORLEVEL%" + kCrlf + "mkdir made" + kCrlf + "set \"x=2\"" +
                          kCrlf + "mkdir made 2>nul" + kCrlf + "echo after a failed mkdir: %ERRORLEVEL%" +
                          kCrlf);
    ChildLaunch launch = run.launch(probe.string());
    launch.argv = platform.command(probe.string(), {});
    const ChildResult result = run_child(launch, kDeadline, watch_start(run));
    EXPECT_EQ(result.stdout_bytes, "after set: 0" + kCrlf + "after a failed mkdir: 1" + kCrlf)
        << how_it_ended(result) << "; stderr:\n"
        << run.stderr_text();
}

// The note's "How a run ends", from its heading to the next one.
std::string note_endings()
{
    const std::string note = read_text(Platform::current().note);
    const std::size_t start = note.find("\nHow a run ends\n");
    const std::size_t end = start == std::string::npos ? start : note.find("\n\n\n", start);
    return start == std::string::npos || end == std::string::npos ? "" : note.substr(start, end - start);
}

// The note's table of endings: for each row (a line that starts in the
// first column), its cells, each cell's lines joined with spaces.
std::vector<std::vector<std::string>> note_table_rows(const std::string &endings)
{
    std::istringstream lines(endings);
    std::string line;
    std::vector<std::size_t> starts;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        if (line.rfind("-----", 0) == 0 && has(line, "  -") && starts.empty()) {  // the rule under the heads
            for (std::size_t at = 0; at < line.size(); at = line.find('-', line.find(' ', at))) {
                starts.push_back(at);
                if (line.find(' ', at) == std::string::npos) {
                    break;
                }
            }
            continue;
        }
        if (starts.empty()) {
            continue;
        }
        if (line.empty()) {
            break;
        }
        if (line[0] != ' ') {
            rows.emplace_back(starts.size());
        }
        for (std::size_t cell = 0; cell < starts.size() && starts[cell] < line.size(); ++cell) {
            const std::size_t end = cell + 1 < starts.size() ? starts[cell + 1] : std::string::npos;
            std::string text = line.substr(starts[cell], end == std::string::npos ? end : end - starts[cell]);
            text.erase(text.find_last_not_of(' ') + 1);
            if (!text.empty()) {
                std::string &joined = rows.back()[cell];
                joined += (joined.empty() ? "" : " ") + text;
            }
        }
    }
    return rows;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

TEST(LauncherNote, ReadsEveryEndingAsTheLauncherDoes)
{
    const Platform &platform = Platform::current();
    if (platform.release_dir.empty()) {
        GTEST_SKIP() << "the launcher is the Windows release's";
    }
    const std::string launcher = read_text(fs::path(platform.release_dir) / kLauncher);
    const std::string endings = note_endings();
    ASSERT_FALSE(endings.empty()) << "no \"How a run ends\" in " << platform.note;
    const auto rows = note_table_rows(endings);
    ASSERT_GE(rows.size(), 4U) << endings;
    ASSERT_EQ(rows.front().size(), 4U) << endings;

    // Every exception code the launcher names, the note names too.
    const std::regex named_code("\"%hex%\"==\"([0-9A-F]{8})\"");
    std::set<std::string> codes;
    for (auto it = std::sregex_iterator(launcher.begin(), launcher.end(), named_code);
         it != std::sregex_iterator(); ++it) {
        codes.insert((*it)[1]);
    }
    EXPECT_GE(codes.size(), 9U) << launcher;
    for (const std::string &code : codes) {
        EXPECT_TRUE(has(endings, "0x" + code)) << "the note's endings do not name 0x" << code << ":\n"
                                               << endings;
    }

    // The rows a person reads most, against the launcher's words for them.
    const auto row_for = [&](const std::string &status) -> const std::vector<std::string> * {
        for (const auto &row : rows) {
            if (status == "0" ? row[2] == status : has(row[2], status)) {
                return &row;
            }
        }
        return nullptr;
    };
    const auto *every_call = row_for("0");
    ASSERT_NE(every_call, nullptr) << endings;
    EXPECT_EQ((*every_call)[0], "all 8 lines") << endings;
    EXPECT_EQ((*every_call)[2], "0") << endings;
    EXPECT_TRUE(has(launcher, "set \"meaning=every call into KALDRIX.dll returned\"")) << launcher;
    EXPECT_TRUE(has(lower((*every_call)[3]), "every call into kaldrix.dll returned")) << endings;
    EXPECT_TRUE(has((*every_call)[3], "says nothing about the board")) << endings;

    const auto *crash = row_for("(0xC0000005)");
    ASSERT_NE(crash, nullptr) << endings;
    EXPECT_TRUE(has(launcher, "set \"meaning=it crashed: ")) << launcher;
    EXPECT_TRUE(has((*crash)[3], "It crashed.")) << endings;
    EXPECT_TRUE(has((*crash)[2], "large negative")) << endings;

    const auto *ctrl_c = row_for("(0xC000013A)");
    ASSERT_NE(ctrl_c, nullptr) << endings;
    EXPECT_TRUE(has(launcher, "\"%hex%\"==\"C000013A\" call :ctrl_c_meaning")) << launcher;
    EXPECT_TRUE(has(launcher, "set \"meaning=it was ended with Ctrl+C")) << launcher;
    EXPECT_TRUE(has((*ctrl_c)[1], "Ctrl+C")) << endings;
    EXPECT_TRUE(has((*ctrl_c)[3], "ended with Ctrl+C")) << endings;
    EXPECT_TRUE(has((*ctrl_c)[3], "answer N")) << endings;
    EXPECT_TRUE(has(launcher, "on Windows answer N")) << launcher;

    const auto *unstartable = row_for("9009");
    ASSERT_NE(unstartable, nullptr) << endings;
    EXPECT_TRUE(has(launcher, "\"%status%\"==\"9009\"")) << launcher;
    EXPECT_TRUE(has((*unstartable)[3], "could not start port-test.exe itself")) << endings;

    const auto *ended_from_outside = row_for("any other number");
    ASSERT_NE(ended_from_outside, nullptr) << endings;
    EXPECT_TRUE(has((*ended_from_outside)[3],
                    "KALDRIX.dll ended the program, or it was ended from outside (for "
                    "example by Task Manager), with that status."))
        << endings;
    EXPECT_TRUE(has(launcher,
                    "KALDRIX.dll ended the program, or it was ended from outside (for example by Task "
                    "Manager), with this status"))
        << launcher;
    const auto *unknown_code = row_for("another large negative number");
    ASSERT_NE(unknown_code, nullptr) << endings;
    EXPECT_TRUE(has((*unknown_code)[3], "a crash, or a failure to start; which of them is not known."))
        << endings;
    EXPECT_TRUE(has(launcher, ": a crash, or a failure to start; which of them is not known here"))
        << launcher;
}

// Each of the window's own words that the note explains, in both.
TEST(LauncherNote, ExplainsTheWindowsWords)
{
    const Platform &platform = Platform::current();
    if (platform.release_dir.empty()) {
        GTEST_SKIP() << "the launcher is the Windows release's";
    }
    const std::string launcher = read_text(fs::path(platform.release_dir) / kLauncher);
    const std::string note = read_text(platform.note);
    for (const std::string &words :
         {std::string("port-test.exe is running from"),
          std::string("The folder's name has a ; (semicolon) in it"), std::string("Its report: "),
          std::string("No report is kept: "),
          std::string("If nothing more appears, port-test.exe has not ended"), std::string("Exit status: "),
          std::string("It means: "), std::string("To send what happened, ")}) {
        EXPECT_TRUE(has(launcher, words)) << "the launcher does not say: " << words;
        EXPECT_TRUE(has(note, "\"" + words)) << "the note does not explain: " << words;
    }
    EXPECT_TRUE(has(launcher, "echo The report %%~f is incomplete:")) << launcher;
    EXPECT_TRUE(has(note, "\"The report <file> is incomplete ...\"")) << note;
    // Where the window sends the reader.
    EXPECT_TRUE(has(launcher, "PLACING.txt, under \"Reporting a problem\"")) << launcher;
    EXPECT_TRUE(has(note, "\nReporting a problem\n-------------------\n")) << note;
    EXPECT_TRUE(has(launcher, "select it with the mouse")) << launcher;
    EXPECT_TRUE(has(note, "(select it with the mouse and press Enter)")) << note;
}

}  // namespace
