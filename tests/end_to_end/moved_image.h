// A copy of a 32-bit Windows image made to load at another base, as
// Windows' ASLR loads it: every HIGHLOW fixup of its base relocations moved
// by the difference, and its preferred base set to the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where in the file of a PE32 image `image` its fields are: the header
// fields a link may set differently for the same code, the preferred base,
// and the 32-bit words that its HIGHLOW fixups name.
struct ImageLayout {
    std::size_t time_stamp;  // COFF header: TimeDateStamp
    std::size_t checksum;    // optional header: CheckSum
    std::size_t image_base;  // optional header: ImageBase
    std::vector<std::size_t> fixups;
};
ImageLayout image_layout(const std::vector<unsigned char> &image);

std::vector<unsigned char> read_image(const std::string &path);

// Writes the moved copy of `from` to `to`; returns how many fixups it moved.
// Throws on what is not a PE32 image or holds a kind of fixup other than
// HIGHLOW (and the padding entries).
std::size_t write_moved_image(const std::string &from, const std::string &to, std::uint32_t new_base);
