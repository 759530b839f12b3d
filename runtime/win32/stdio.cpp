// printf as the Windows program uses it. This is the program's own runtime,
// not a general C library: it formats literal text and %d, and a format
// with any other conversion ends the process with a message rather than
// printing something plausible.
#include <cstdarg>
#include <cstdio>

#include "standard_output.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// The status abort() gives on Windows.
constexpr UINT kAbortStatus = 3;

[[noreturn]] void unsupported_conversion(const char *format)
{
    runtime::write_error("port-test: printf cannot format \"");
    runtime::write_error(format);
    runtime::write_error("\": only %d is supported\r\n");
    ExitProcess(kAbortStatus);
}

// Returns the number of characters put.
int put_decimal(int value)
{
    // The magnitude in unsigned arithmetic, so that INT_MIN has one too.
    unsigned magnitude = static_cast<unsigned>(value);
    if (value < 0) {
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int put = count;
    if (value < 0) {
        runtime::put_text('-');
        ++put;
    }
    while (count > 0) {
        runtime::put_text(digits[--count]);
    }
    return put;
}

}  // namespace

extern "C" int printf(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int count = 0;
    for (const char *next = format; *next != '\0'; ++next) {
        if (*next != '%') {
            runtime::put_text(*next);
            ++count;
        } else if (next[1] == 'd') {
            count += put_decimal(va_arg(arguments, int));
            ++next;
        } else {
            unsupported_conversion(format);
        }
    }
    va_end(arguments);
    return runtime::end_of_print() ? count : -1;
}
