// Shows how the sanitizer build starts a local variable that the code leaves
// unset, as the program's read buffer would be if it forgot to set it: the
// byte is read in another file, so the compiler cannot see that it is unset.
// The stack below is first filled with another value, so that a byte left as
// the stack held it does not pass for the pattern.
#include <cstdint>

#include "look_at.h"

namespace {

__attribute__((noinline)) void fill_the_stack()
{
    volatile std::uint8_t stack[256];
    for (auto &byte : stack) {
        byte = 0x5a;
    }
}

__attribute__((noinline)) void print_an_unset_byte()
{
    std::uint8_t byte;  // deliberately not set
    look_at(&byte);
}

}  // namespace

int main()
{
    fill_the_stack();
    print_an_unset_byte();
    return 0;
}
