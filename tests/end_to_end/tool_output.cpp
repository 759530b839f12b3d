#include "tool_output.h"

#include <filesystem>
#include <sstream>

#include "child_process.h"

namespace {

ChildResult run_tool(const std::vector<std::string> &argv)
{
    ChildLaunch launch;
    launch.argv = argv;
    launch.working_dir = std::filesystem::temp_directory_path().string();
    launch.stderr_file = "/dev/null";
    launch.environment["TZ"] = "UTC0";  // times as objdump prints them
    return run_child(launch, std::chrono::seconds(60));
}

}  // namespace

std::string tool_output(const std::vector<std::string> &argv)
{
    return run_tool(argv).stdout_bytes;
}

int tool_status(const std::vector<std::string> &argv)
{
    const ChildResult result = run_tool(argv);
    return result.exited ? result.exit_status : -1;
}

std::vector<std::string> lines_with(const std::string &text, const std::string &needle)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(needle) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}
