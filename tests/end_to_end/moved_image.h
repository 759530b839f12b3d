// A copy of a 32-bit Windows image made to load at another base, as
// Windows' ASLR loads it: every HIGHLOW fixup of its base relocations moved
// by the difference, and its preferred base set to the new one.
#pragma once

#include <cstdint>
#include <string>

// Writes the moved copy of `from` to `to`; returns how many fixups it moved.
// Throws on what is not a PE32 image or holds a kind of fixup other than
// HIGHLOW (and the padding entries).
std::size_t write_moved_image(const std::string &from, const std::string &to, std::uint32_t new_base);
