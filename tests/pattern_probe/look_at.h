#pragma once

#include <cstdint>

// Prints the byte at `byte` as 0x<two hex digits>. Not a pointer to const:
// GCC warns of an unset byte passed that way, and it is passed on purpose.
void look_at(std::uint8_t *byte);

// Does nothing with `byte`, but the compiler cannot see that: a local whose
// address goes here is kept in memory, as one passed to look_at is.
void leave(std::uint8_t *byte);
