#include "program_lines.h"

namespace launcher {
namespace {

constexpr const char *kWrite = "write to port 2: ";
constexpr const char *kRead = "read from port 0: ";
constexpr int kPattern[] = {10, 0, 5, 15};

unsigned long length(const char *text)
{
    unsigned long size = 0;
    while (text[size] != '\0') {
        ++size;
    }
    return size;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of the decimal number that `end` ends with, written as the
// program's printf writes a number (no sign, no leading 0), and where it
// starts; false where `end` does not end with one of 1 to 3 digits.
bool trailing_number(const char *line, unsigned long size, unsigned long &start, int &value)
{
    start = size;
    while (start > 0 && size - start < 4 && is_digit(line[start - 1])) {
        --start;
    }
    const unsigned long digits = size - start;
    if (digits == 0 || digits > 3 || (start > 0 && is_digit(line[start - 1])) ||
        (digits > 1 && line[start] == '0')) {
        return false;
    }
    value = 0;
    for (unsigned long i = start; i < size; ++i) {
        value = value * 10 + (line[i] - '0');
    }
    return true;
}

// Whether the `size` bytes before `end` are `prefix`.
bool ends_with_prefix(const char *line, unsigned long end, const char *prefix)
{
    const unsigned long size = length(prefix);
    if (end < size) {
        return false;
    }
    for (unsigned long i = 0; i < size; ++i) {
        if (line[end - size + i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

enum class Shape { None, Write, Read };

// Which of the program's lines `line` ends with, and its number.
Shape shape_of(const char *line, unsigned long size, int &value)
{
    if (size == 0 || line[size - 1] != '\r') {
        return Shape::None;
    }
    unsigned long start = 0;
    if (!trailing_number(line, size - 1, start, value)) {
        return Shape::None;
    }
    if (ends_with_prefix(line, start, kWrite)) {
        return Shape::Write;
    }
    if (ends_with_prefix(line, start, kRead) && value <= 255) {
        return Shape::Read;
    }
    return Shape::None;
}

}  // namespace

void ProgramLines::take(const char *bytes, unsigned long size)
{
    for (unsigned long i = 0; i < size; ++i) {
        if (bytes[i] == '\n') {
            end_line();
            continue;
        }
        if (kept_size_ == sizeof kept_) {
            // Keep the last kKept bytes: only the line's end can matter.
            for (unsigned long k = 0; k < kKept; ++k) {
                kept_[k] = kept_[kept_size_ - kKept + k];
            }
            kept_size_ = kKept;
        }
        kept_[kept_size_++] = bytes[i];
    }
}

void ProgramLines::end_line()
{
    int value = 0;
    const Shape shape = shape_of(kept_, kept_size_, value);
    kept_size_ = 0;
    const unsigned long line = line_++;
    if (shape == Shape::None) {
        return;
    }
    const bool write_next = counted_ < kProgramLines && counted_ % 2 == 0;
    const bool read_next = counted_ < kProgramLines && counted_ % 2 == 1;
    if ((write_next && shape == Shape::Write && value == kPattern[counted_ / 2]) ||
        (read_next && shape == Shape::Read)) {
        ++counted_;
    } else if (out_of_order_line_ == 0) {
        out_of_order_line_ = line;
    }
}

}  // namespace launcher
