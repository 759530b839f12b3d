// The two memory functions GCC calls for the launcher's code (to clear and
// copy structures) where no C library provides them. Compiled with
// -fno-tree-loop-distribute-patterns, so that their loops stay loops.
#include <cstddef>

extern "C" void *memset(void *destination, int value, std::size_t size)
{
    auto *bytes = static_cast<unsigned char *>(destination);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(value);
    }
    return destination;
}

extern "C" void *memcpy(void *destination, const void *source, std::size_t size)
{
    auto *to = static_cast<unsigned char *>(destination);
    const auto *from = static_cast<const unsigned char *>(source);
    for (std::size_t i = 0; i < size; ++i) {
        to[i] = from[i];
    }
    return destination;
}
