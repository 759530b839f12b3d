#include "text.h"

namespace launcher {

void Text::clear()
{
    size_ = 0;
    cut_off_ = false;
    bytes_[0] = '\0';
}

Text &Text::add(const char *bytes, unsigned long size)
{
    for (unsigned long i = 0; i < size; ++i) {
        if (size_ + 1 >= capacity_) {
            cut_off_ = true;
            break;
        }
        bytes_[size_++] = bytes[i];
    }
    bytes_[size_] = '\0';
    return *this;
}

Text &Text::add(const char *text)
{
    unsigned long size = 0;
    while (text[size] != '\0') {
        ++size;
    }
    return add(text, size);
}

Text &Text::add_unsigned(unsigned long value)
{
    // From the last digit back.
    char digits[20];
    unsigned long first = sizeof digits;
    do {
        digits[--first] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return add(digits + first, sizeof digits - first);
}

Text &Text::add_signed(long value)
{
    if (value >= 0) {
        return add_unsigned(static_cast<unsigned long>(value));
    }
    // The magnitude in unsigned arithmetic, so that the lowest value has one too.
    add("-");
    return add_unsigned(0UL - static_cast<unsigned long>(value));
}

Text &Text::add_hex8(unsigned long value)
{
    const char *hex = "0123456789ABCDEF";
    char digits[8];
    for (int i = 7; i >= 0; --i) {
        digits[i] = hex[value & 0xF];
        value >>= 4;
    }
    return add(digits, 8);
}

}  // namespace launcher
