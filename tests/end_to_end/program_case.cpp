#include "program_case.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

#include "platform.h"

namespace fs = std::filesystem;

namespace {
const int kPattern[] = {10, 0, 5, 15};
}

ProgramCase::ProgramCase()
{
    std::string tmpl = (fs::temp_directory_path() / "port-test-case.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a case directory");
    }
    dir_ = tmpl;
}

ProgramCase::~ProgramCase()
{
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string ProgramCase::path(const std::string &name) const
{
    return (fs::path(dir_) / name).string();
}

std::string ProgramCase::read_file(const std::string &name) const
{
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ChildLaunch ProgramCase::base(const std::vector<std::string> &args) const
{
    const Platform &platform = Platform::current();
    ChildLaunch launch;
    launch.argv = platform.command(platform.program, args);
    launch.working_dir = dir_;
    launch.stdout_file = path("stdout.txt");
    launch.stderr_file = path(kStderr);
    // Relative, so it names the same file on every platform the program runs on.
    launch.environment["KALDRIX_FAKE_LOG"] = kCallLog;
    // No Wine debugger for a program that crashes: its report would land on
    // standard output, among the lines the case compares.
    launch.environment["WINEDLLOVERRIDES"] = "winedbg.exe=d";
    // Wine's error lines of every channel, and only those: where Wine fails
    // to start a run, they are what tells why.
    launch.environment["WINEDEBUG"] = "-all,err+all";
    return launch;
}

ChildLaunch ProgramCase::with_fake(const std::string &script, const std::vector<std::string> &args) const
{
    ChildLaunch launch = base(args);
    launch.environment["KALDRIX_FAKE_SCRIPT"] = script;
    launch.environment[Platform::current().library_path_variable] = Platform::current().fake_dir;
    return launch;
}

ChildLaunch ProgramCase::with_standin() const
{
    ChildLaunch launch = base({});
    launch.environment[Platform::current().library_path_variable] = Platform::current().standin_dir;
    return launch;
}

ChildLaunch ProgramCase::without_library() const
{
    const Platform &platform = Platform::current();
    const fs::path program(platform.program);
    const fs::path alone = fs::path(dir_) / "alone";
    fs::create_directories(alone);
    fs::copy_file(program, alone / program.filename());
    ChildLaunch launch = base({});
    launch.argv = platform.command((alone / program.filename()).string(), {});
    launch.environment[platform.library_path_variable] = std::nullopt;
    return launch;
}

ChildLaunch ProgramCase::launch(const std::string &program) const
{
    ChildLaunch launch = base({});
    launch.argv = Platform::current().command(program, {});
    return launch;
}

namespace {

// Line `line` (from 0) of a whole run whose reads showed `shown`.
std::string output_line(const std::vector<int> &shown, const std::string &newline, std::size_t line)
{
    const std::size_t cycle = line / 2;
    return (line % 2 == 0 ? "write to port 2: " + std::to_string(kPattern[cycle])
                          : "read from port 0: " + std::to_string(shown.at(cycle))) +
           newline;
}

}  // namespace

std::string expected_output(const std::vector<int> &shown, const std::string &newline, std::size_t lines)
{
    std::string text;
    for (std::size_t line = 0; line < lines && line < 8; ++line) {
        text += output_line(shown, newline, line);
    }
    return text;
}

std::size_t lines_before_call(std::size_t call)
{
    return call < 2 ? 0 : call - 2;
}

std::string expected_output_with_chatter(const std::vector<int> &shown, const std::string &newline,
                                         const std::string &chatter)
{
    std::string text;
    for (std::size_t call = 1; call <= 9; ++call) {
        text += chatter + std::to_string(call) + newline;
        if (call >= 2) {  // the line printed after this call returned
            text += output_line(shown, newline, call - 2);
        }
    }
    return text;
}

std::string expected_calls(std::int32_t handle, const std::vector<int> &shown, std::size_t calls)
{
    const std::string h = std::to_string(handle);
    std::vector<std::string> log{"hid_OpenDevice(16, 0)"};
    int buffer = 0;
    for (std::size_t cycle = 0; cycle < 4; ++cycle) {
        log.push_back("hid_write(" + h + ", 2, " + std::to_string(kPattern[cycle]) + ")");
        log.push_back("hid_read(" + h + ", 0, buffer#1=" + std::to_string(buffer) + ")");
        buffer = shown.at(cycle);
    }
    std::string text;
    for (std::size_t i = 0; i < calls && i < log.size(); ++i) {
        text += log[i] + "\n";
    }
    return text;
}

std::string test_name(const std::string &text)
{
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}
