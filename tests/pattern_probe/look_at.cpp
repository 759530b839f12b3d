#include "look_at.h"

#include <cstdio>

void look_at(std::uint8_t *byte)
{
    std::printf("0x%02x\n", static_cast<unsigned>(*byte));
}

void leave(std::uint8_t * /*byte*/) {}
