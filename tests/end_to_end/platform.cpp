#include "platform.h"

#include <cstdlib>
#include <stdexcept>

namespace {

std::string required(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string("the test needs ") + name + " in its environment");
    }
    return value;
}

std::string optional(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

Platform from_environment()
{
    Platform platform;
    const std::string launcher = optional("PORT_TEST_LAUNCHER");
    if (!launcher.empty()) {
        platform.launcher.push_back(launcher);
    }
    platform.program = required("PORT_TEST_PROGRAM");
    platform.launcher_program = optional("PORT_TEST_LAUNCHER_PROGRAM");
    platform.program_at_moved_base = optional("PORT_TEST_PROGRAM_AT_MOVED_BASE");
    platform.library_path_variable = required("PORT_TEST_LIBRARY_PATH_VARIABLE");
    platform.fake_dir = optional("PORT_TEST_FAKE_DIR");
    platform.standin_dir = required("PORT_TEST_STANDIN_DIR");
    platform.newline = optional("PORT_TEST_NEWLINE") == "crlf" ? "\r\n" : "\n";
    platform.image_format = required("PORT_TEST_IMAGE_FORMAT");
    platform.library_file = required("PORT_TEST_LIBRARY_FILE");
    platform.missing_library_status = std::stoi(required("PORT_TEST_MISSING_LIBRARY_STATUS"));
    platform.objdump = required("PORT_TEST_OBJDUMP");
    platform.windres = optional("PORT_TEST_WINDRES");
    platform.wrestool = optional("PORT_TEST_WRESTOOL");
    platform.xmllint = optional("PORT_TEST_XMLLINT");
    platform.version = required("PORT_TEST_VERSION");
    platform.printf_probe_dir = optional("PORT_TEST_PRINTF_PROBE_DIR");
    platform.note = required("PORT_TEST_NOTE");
    platform.release_dir = optional("PORT_TEST_RELEASE_DIR");
    platform.wine_prefix_dir = optional("PORT_TEST_WINE_PREFIX_DIR");
    platform.windows_bits = optional("PORT_TEST_WINDOWS_BITS");
    return platform;
}

}  // namespace

const Platform &Platform::current()
{
    static const Platform platform = from_environment();
    return platform;
}

std::vector<std::string> Platform::command(const std::string &program_path,
                                           const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = launcher;
    argv.push_back(program_path);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
