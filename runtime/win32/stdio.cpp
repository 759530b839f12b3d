// printf as the Windows program uses it. This is the program's own runtime,
// not a general C library: it formats literal text and %d, and a format
// with any other conversion ends the process with a message rather than
// printing something plausible. Of that print, only text that filled the
// buffer below before the conversion has gone out.
//
// Standard output is in text mode, as the platform's C runtime writes it:
// each "\n" goes out as "\r\n". The text of one printf is written before
// printf returns: in one call where it fits the buffer below, as each of
// the program's lines does.
#include <cstdarg>
#include <cstdio>

#include "standard_output.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// The status abort() gives on Windows.
constexpr UINT kAbortStatus = 3;

// The text of one printf on its way out. A print longer than the buffer
// goes out in more than one write; each of the program's lines fits many
// times over.
class PrintText {
  public:
    // Out of line: inlined where it is called, it makes the image larger
    // (bench/run prints its size).
    __attribute__((noinline)) void put(char c)
    {
        if (c == '\n') {
            put_byte('\r');
        }
        put_byte(c);
    }
    // Writes what is left; false when any of the print could not be written.
    bool finish()
    {
        write_out();
        return written_;
    }

  private:
    void put_byte(char c)
    {
        if (size_ == sizeof bytes_) {
            write_out();
        }
        bytes_[size_++] = c;
    }
    void write_out()
    {
        written_ = runtime::write_standard_output(bytes_, size_) && written_;
        size_ = 0;
    }
    char bytes_[256];
    unsigned long size_ = 0;
    bool written_ = true;
};

[[noreturn]] void unsupported_conversion(const char *format)
{
    runtime::write_error("port-test: printf cannot format \"");
    runtime::write_error(format);
    runtime::write_error("\": only %d is supported\r\n");
    ExitProcess(kAbortStatus);
}

// Returns the number of characters put.
int put_decimal(PrintText &text, int value)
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
        text.put('-');
        ++put;
    }
    while (count > 0) {
        text.put(digits[--count]);
    }
    return put;
}

}  // namespace

extern "C" int printf(const char *format, ...)
{
    PrintText text;
    va_list arguments;
    va_start(arguments, format);
    int count = 0;
    for (const char *next = format; *next != '\0'; ++next) {
        if (*next != '%') {
            text.put(*next);
            ++count;
        } else if (next[1] == 'd') {
            count += put_decimal(text, va_arg(arguments, int));
            ++next;
        } else {
            // The rest of this print is not written: it could only be wrong.
            // What filled the buffer before this point has gone out already.
            va_end(arguments);
            unsupported_conversion(format);
        }
    }
    va_end(arguments);
    return text.finish() ? count : -1;
}
