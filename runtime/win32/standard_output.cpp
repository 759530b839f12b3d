#include "standard_output.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace runtime {
namespace {

// Writes all of `size` bytes, or stops at the first write that fails.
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

}  // namespace

bool write_standard_output(const char *bytes, unsigned long size)
{
    return write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes, size);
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
