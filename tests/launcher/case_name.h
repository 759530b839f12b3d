// A table row's name as GoogleTest takes it: letters and digits, the rest '_'.
#pragma once

#include <cctype>
#include <string>

inline std::string case_name(const std::string &text)
{
    std::string name;
    for (const char c : text) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}
