#include "standard_output.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace runtime {
namespace {

HANDLE output = nullptr;
bool on_console = false;
// The size of the C runtime's own stream buffer; the program's eight lines
// take about 170 bytes of it, so a file or pipe gets them in one write.
char held[4096];
DWORD held_size = 0;
bool write_failed = false;

// Writes all of `size` bytes, or stops at the first write that fails: output
// that cannot be written (no standard output, a full disk, a pipe whose
// reader is gone) is dropped, and the program goes on.
bool write_all(HANDLE handle, const char *bytes, DWORD size)
{
    while (size > 0) {
        DWORD written = 0;
        if (WriteFile(handle, bytes, size, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

void put(char c)
{
    if (held_size == sizeof held) {
        flush_standard_output();
    }
    held[held_size++] = c;
}

}  // namespace

void open_standard_output()
{
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    on_console = GetFileType(output) == FILE_TYPE_CHAR;
}

void put_text(char c)
{
    if (c == '\n') {
        put('\r');
    }
    put(c);
}

bool end_of_print()
{
    if (on_console) {
        flush_standard_output();
    }
    const bool written = !write_failed;
    write_failed = false;
    return written;
}

bool flush_standard_output()
{
    const DWORD size = held_size;
    held_size = 0;
    if (!write_all(output, held, size)) {
        write_failed = true;
    }
    return !write_failed;
}

void write_error(const char *text)
{
    DWORD size = 0;
    while (text[size] != '\0') {
        ++size;
    }
    write_all(GetStdHandle(STD_ERROR_HANDLE), text, size);
}

}  // namespace runtime
