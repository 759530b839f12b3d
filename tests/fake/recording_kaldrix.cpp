// Recording fake of the KALDRIX device library, for the end-to-end tests.
// It declares its functions itself, as a vendor's library would: on 32-bit
// Windows it is built twice, cdecl and stdcall (RECORDING_FAKE_STDCALL),
// both exporting the plain names.
//
// Every call is appended to the file named by KALDRIX_FAKE_LOG, one line per
// call, flushed before the call does anything else:
//   hid_OpenDevice(16, 0)
//   hid_write(<handle>, <port>, <value>)
//   hid_read(<handle>, <port>, buffer#<n>=<byte on entry>)
// where <n> numbers distinct buffer addresses in order of first use
// ("null" for a null pointer). The answers come from KALDRIX_FAKE_SCRIPT,
// space-separated words:
//   handle=<int>        what hid_OpenDevice returns (default 1)
//   reads=<r>,<r>,...   per hid_read in turn: a byte to store, or - to store
//                       nothing (also for reads past the list)
//   hang=<k>            the k-th call (from 1, all operations counted) logs
//                       itself and then never returns
//   own_file=<path>     hid_OpenDevice opens this file, writes one line to
//                       it and keeps it open, as a library's own log would
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(_WIN32) && defined(RECORDING_FAKE_STDCALL)
#define FAKE_EXPORT __declspec(dllexport)
#define FAKE_CALL __stdcall
#elif defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#define FAKE_CALL __cdecl
#else
#define FAKE_EXPORT
#define FAKE_CALL
#endif

namespace {

constexpr int kStoreNothing = -1;
constexpr const char *kOwnFileLine = "written by the device library\n";

struct Script {
    std::int32_t handle = 1;
    std::vector<int> reads;
    long hang_at = 0;
    std::string own_file;
};

Script parse_script()
{
    Script script;
    const char *text = std::getenv("KALDRIX_FAKE_SCRIPT");
    std::istringstream words(text ? text : "");
    std::string word;
    while (words >> word) {
        if (word.rfind("handle=", 0) == 0) {
            script.handle = static_cast<std::int32_t>(std::strtol(word.c_str() + 7, nullptr, 0));
        } else if (word.rfind("hang=", 0) == 0) {
            script.hang_at = std::strtol(word.c_str() + 5, nullptr, 10);
        } else if (word.rfind("own_file=", 0) == 0) {
            script.own_file = word.substr(9);
        } else if (word.rfind("reads=", 0) == 0) {
            std::istringstream list(word.substr(6));
            std::string item;
            while (std::getline(list, item, ',')) {
                script.reads.push_back(item == "-" ? kStoreNothing : std::atoi(item.c_str()));
            }
        }
    }
    return script;
}

const Script &script()
{
    static const Script parsed = parse_script();
    return parsed;
}

[[noreturn]] void block_forever()
{
    for (;;) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

// Logs one call; a call scripted to hang stops here, after its line is on disk.
void record(const std::string &line)
{
    static long calls = 0;
    ++calls;
    if (const char *path = std::getenv("KALDRIX_FAKE_LOG")) {
        // A call that cannot be recorded must not pass unseen: end the run.
        std::FILE *log = std::fopen(path, "ab");
        if (log == nullptr) {
            std::abort();
        }
        const bool written = std::fprintf(log, "%s\n", line.c_str()) >= 0;
        if (std::fclose(log) != 0 || !written) {
            std::abort();
        }
    }
    if (calls == script().hang_at) {
        block_forever();
    }
}

std::string buffer_name(const std::uint8_t *buffer)
{
    static std::vector<const std::uint8_t *> seen;
    if (buffer == nullptr) {
        return "null";
    }
    std::size_t index = 0;
    while (index < seen.size() && seen[index] != buffer) {
        ++index;
    }
    if (index == seen.size()) {
        seen.push_back(buffer);
    }
    return "buffer#" + std::to_string(index + 1) + "=" + std::to_string(*buffer);
}

}  // namespace

extern "C" {

FAKE_EXPORT std::int32_t FAKE_CALL hid_OpenDevice(std::int32_t first, std::int32_t second)
{
    record("hid_OpenDevice(" + std::to_string(first) + ", " + std::to_string(second) + ")");
    if (!script().own_file.empty()) {
        // Left open on purpose: it takes the lowest free descriptor.
        std::FILE *own = std::fopen(script().own_file.c_str(), "wb");
        if (own == nullptr || std::fputs(kOwnFileLine, own) < 0 || std::fflush(own) != 0) {
            std::abort();
        }
    }
    return script().handle;
}

FAKE_EXPORT std::int32_t FAKE_CALL hid_write(std::int32_t device, std::int32_t port, std::int32_t value)
{
    record("hid_write(" + std::to_string(device) + ", " + std::to_string(port) + ", " +
           std::to_string(value) + ")");
    return 0;
}

FAKE_EXPORT std::int32_t FAKE_CALL hid_read(std::int32_t device, std::int32_t port, std::uint8_t *value)
{
    static std::size_t reads_done = 0;
    record("hid_read(" + std::to_string(device) + ", " + std::to_string(port) + ", " + buffer_name(value) +
           ")");
    const std::size_t index = reads_done++;
    if (value != nullptr && index < script().reads.size() && script().reads[index] != kStoreNothing) {
        *value = static_cast<std::uint8_t>(script().reads[index]);
    }
    return 0;
}

}  // extern "C"
