// Stand-in for the KALDRIX device library, for hosts without the real one.
// On 32-bit Windows it is a cdecl DLL, as kaldrix.h declares the functions.
//
// It simulates a board whose input port 0 is wired to output port 2:
// - hid_OpenDevice always succeeds and returns the handle 1, whatever its
//   arguments;
// - hid_write with that handle to port 2 latches the value and returns 0;
// - hid_read with that handle of port 0 stores the low 8 bits of the last
//   value written to port 2 (0 before any write) and returns 0;
// - any other handle or port leaves everything untouched and returns -1.
// On its first call it says on standard error what it is, so that nobody who
// picked it up by mistake takes its answers for a board's. It reads no
// environment variable, file or setting.
#ifdef _WIN32
#include <cstdio>
#else
#include <unistd.h>
#endif

#include "kaldrix.h"

namespace {
constexpr kaldrix_handle kBoard = 1;
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;
int32_t port2_latch = 0;

constexpr char kNotice[] = "KALDRIX stand-in: no device is attached; reads return the last value written\n";

void say_what_this_is()
{
    static bool said = false;
    if (said) {
        return;
    }
    said = true;
#ifdef _WIN32
    (void)std::fputs(kNotice, stderr);
#else
    // One system call: fputs on the unbuffered stderr costs a run more
    // instructions (bench/run counts them).
    (void)!write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
#endif
}
}  // namespace

extern "C" {

kaldrix_handle KALDRIX_CALL hid_OpenDevice(int32_t, int32_t)
{
    say_what_this_is();
    return kBoard;
}

int32_t KALDRIX_CALL hid_write(kaldrix_handle device, int32_t port, int32_t value)
{
    say_what_this_is();
    if (device != kBoard || port != 2) {
        return kFailed;
    }
    port2_latch = value;
    return kOk;
}

int32_t KALDRIX_CALL hid_read(kaldrix_handle device, int32_t port, uint8_t *value)
{
    say_what_this_is();
    if (device != kBoard || port != 0 || value == nullptr) {
        return kFailed;
    }
    *value = static_cast<uint8_t>(port2_latch & 0xFF);
    return kOk;
}

}  // extern "C"
