// Recording fake of the KALDRIX device library, for the end-to-end tests.
// It declares its functions itself, as a vendor's library would: on 32-bit
// Windows it is built twice, cdecl and stdcall (RECORDING_FAKE_STDCALL),
// both exporting the plain names.
//
// Every call is appended to the file named by KALDRIX_FAKE_LOG, one line per
// call, flushed before the call does anything else (but for what chatter,
// warn, unfinished, lookalike and flood write first):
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
//   crash=<k>           the k-th call logs itself and then writes through a
//                       null pointer
//   quit=<k>            the k-th call logs itself and then ends the process
//                       with status 7 (ExitProcess, _exit)
//   quit_status=<n>     the status quit ends with instead, decimal or 0x hex
//                       (e.g. 0xC000013A)
//   raise=<k>,<code>    the k-th call logs itself and then raises the
//                       exception <code>, 0x hex, and handles it nowhere
//                       (Windows: RaiseException; elsewhere abort)
//   chatter             every call first writes "library call <n>" and a
//                       newline straight to standard output (WriteFile,
//                       write), as a library printing its own messages would
//   warn                the same on standard error: "library warning <n>"
//   own_file=<path>     hid_OpenDevice opens this file, writes one line to
//                       it and keeps it open, as a library's own log would
//   own_file_at_load=<path>  the same, when the library is loaded, before
//                       the program's main runs
//   image_base=<path>   (Windows) hid_OpenDevice writes the address the
//                       program's image is loaded at to this file, as
//                       0x<hex digits>
//   unfinished=<s>      hid_OpenDevice first writes "KALDRIX: no board
//                       found, using simulation. " with no newline to
//                       standard output (s=1) or error (s=2)
//   lookalike=<s>       hid_OpenDevice first writes the line "read from port
//                       0 not supported by firmware 1.2" to stream s
//   flood=<bytes>       hid_OpenDevice first writes that many bytes of
//                       lines to standard error
//   (Windows) init_fails  the DLL's start-up (DllMain) fails, so that the
//                       program does not start
//   (Windows) unload_hangs  the DLL's DllMain never returns when the
//                       process ends, after every call has
//   (Windows) unload_quits  the DLL's DllMain ends the process with the
//                       status of quit_status when the process ends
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
constexpr unsigned long kQuitStatus = 7;
#ifdef _WIN32
constexpr const char *kNewline = "\r\n";
#else
constexpr const char *kNewline = "\n";
#endif

struct Script {
    std::int32_t handle = 1;
    std::vector<int> reads;
    long hang_at = 0;
    long crash_at = 0;
    long quit_at = 0;
    unsigned long quit_status = kQuitStatus;
    long raise_at = 0;
    unsigned long raise_code = 0;
    bool chatter = false;
    bool warn = false;
    std::string own_file;
    std::string own_file_at_load;
    std::string image_base;
    int unfinished = 0;
    int lookalike = 0;
    long flood = 0;
    bool init_fails = false;
    bool unload_hangs = false;
    bool unload_quits = false;
};

// The number after "<name>=" in `word`, if `word` is that word.
bool number_word(const std::string &word, const std::string &name, long &into)
{
    if (word.rfind(name + "=", 0) != 0) {
        return false;
    }
    into = std::strtol(word.c_str() + name.size() + 1, nullptr, 10);
    return true;
}

Script parse_script()
{
    Script script;
    const char *text = std::getenv("KALDRIX_FAKE_SCRIPT");
    std::istringstream words(text ? text : "");
    std::string word;
    while (words >> word) {
        if (number_word(word, "hang", script.hang_at) || number_word(word, "crash", script.crash_at) ||
            number_word(word, "quit", script.quit_at)) {
            continue;
        }
        if (word.rfind("quit_status=", 0) == 0) {
            script.quit_status = std::strtoul(word.c_str() + 12, nullptr, 0);
        } else if (word.rfind("raise=", 0) == 0) {
            char *code = nullptr;
            script.raise_at = std::strtol(word.c_str() + 6, &code, 10);
            script.raise_code = *code == ',' ? std::strtoul(code + 1, nullptr, 0) : 0;
        } else if (word.rfind("handle=", 0) == 0) {
            script.handle = static_cast<std::int32_t>(std::strtol(word.c_str() + 7, nullptr, 0));
        } else if (word == "chatter") {
            script.chatter = true;
        } else if (word == "warn") {
            script.warn = true;
        } else if (word == "init_fails") {
            script.init_fails = true;
        } else if (word == "unload_hangs") {
            script.unload_hangs = true;
        } else if (word == "unload_quits") {
            script.unload_quits = true;
        } else if (word.rfind("unfinished=", 0) == 0) {
            script.unfinished = std::atoi(word.c_str() + 11);
        } else if (word.rfind("lookalike=", 0) == 0) {
            script.lookalike = std::atoi(word.c_str() + 10);
        } else if (number_word(word, "flood", script.flood)) {
        } else if (word.rfind("own_file=", 0) == 0) {
            script.own_file = word.substr(9);
        } else if (word.rfind("own_file_at_load=", 0) == 0) {
            script.own_file_at_load = word.substr(17);
        } else if (word.rfind("image_base=", 0) == 0) {
            script.image_base = word.substr(11);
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

// Writes `text` and, unless `newline` is false, a newline to standard output
// (1) or error (2) at once, past any buffering of the C library's.
void say_directly(int stream, const std::string &text, bool newline = true)
{
    const std::string line = newline ? text + kNewline : text;
#ifdef _WIN32
    DWORD written = 0;
    (void)WriteFile(GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), line.data(),
                    static_cast<DWORD>(line.size()), &written, nullptr);
#else
    (void)!write(stream, line.data(), line.size());
#endif
}

[[noreturn]] void crash()
{
    // Through a volatile pointer, so that the compiler keeps the store.
    static std::int32_t *volatile nowhere = nullptr;
    *nowhere = 1;
    std::abort();  // not reached
}

[[noreturn]] void quit()
{
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(script().quit_status));
#else
    _exit(static_cast<int>(script().quit_status));
#endif
}

[[noreturn]] void raise_unhandled()
{
#ifdef _WIN32
    RaiseException(static_cast<DWORD>(script().raise_code), 0, 0, nullptr);
#endif
    std::abort();
}

// A file of the library's own, opened and kept open: it takes the lowest
// free descriptor, as a library's log would.
void open_own_file(const std::string &path)
{
    std::FILE *own = std::fopen(path.c_str(), "wb");
    if (own == nullptr || std::fputs(kOwnFileLine, own) < 0 || std::fflush(own) != 0) {
        std::abort();
    }
}

// Where the program's image is in memory: its preferred base, or another
// one where the loader moved it.
void write_image_base([[maybe_unused]] const std::string &path)
{
#ifdef _WIN32
    std::FILE *out = std::fopen(path.c_str(), "wb");
    const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    if (out == nullptr || std::fprintf(out, "0x%08lx", static_cast<unsigned long>(base)) < 0 ||
        std::fclose(out) != 0) {
        std::abort();
    }
#endif
}

__attribute__((constructor)) void at_load()
{
    if (!script().own_file_at_load.empty()) {
        open_own_file(script().own_file_at_load);
    }
}

// What the library prints of its own in the open, before it logs the call.
void say_at_open()
{
    if (script().unfinished != 0) {
        say_directly(script().unfinished, "KALDRIX: no board found, using simulation. ", false);
    }
    if (script().lookalike != 0) {
        say_directly(script().lookalike, "read from port 0 not supported by firmware 1.2");
    }
    const std::string line = "KALDRIX: diagnostic output of the library, ignore it.";
    for (long written = 0; written < script().flood;
         written += static_cast<long>(line.size() + std::string(kNewline).size())) {
        say_directly(2, line);
    }
}

// Logs one call; a call scripted to hang, crash or quit does so here, after
// its line is on disk.
void record(const std::string &line)
{
    static long calls = 0;
    ++calls;
    if (script().chatter) {
        say_directly(1, "library call " + std::to_string(calls));
    }
    if (script().warn) {
        say_directly(2, "library warning " + std::to_string(calls));
    }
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
    if (calls == script().crash_at) {
        crash();
    }
    if (calls == script().quit_at) {
        quit();
    }
    if (calls == script().raise_at) {
        raise_unhandled();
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
    say_at_open();
    record("hid_OpenDevice(" + std::to_string(first) + ", " + std::to_string(second) + ")");
    if (!script().own_file.empty()) {
        open_own_file(script().own_file);
    }
    if (!script().image_base.empty()) {
        write_image_base(script().image_base);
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

#ifdef _WIN32
// The DLL's own start-up and end, as the script has them.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH && script().init_fails) {
        return FALSE;
    }
    if (reason == DLL_PROCESS_DETACH && script().unload_hangs) {
        block_forever();
    }
    if (reason == DLL_PROCESS_DETACH && script().unload_quits) {
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(script().quit_status));
    }
    return TRUE;
}
#endif

}  // extern "C"
