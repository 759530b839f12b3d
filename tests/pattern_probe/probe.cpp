// Shows how the sanitizer build starts a local variable that the code leaves
// unset, as the program's read buffer would be if it forgot to set it: the
// byte is read in another file, so the compiler cannot see that it is unset.
// A function with the same frame first leaves another value in that very
// byte, so that a byte left as the stack held it does not pass for the
// pattern: built without the pattern start, the probe prints that value.
#include <cstdint>

#include "look_at.h"

namespace {

constexpr std::uint8_t kLeftOnTheStack = 0x5a;

__attribute__((noinline)) void leave_a_byte_on_the_stack()
{
    std::uint8_t byte = kLeftOnTheStack;
    leave(&byte);
}

__attribute__((noinline)) void print_an_unset_byte()
{
    std::uint8_t byte;  // deliberately not set
    look_at(&byte);
}

}  // namespace

int main()
{
    leave_a_byte_on_the_stack();
    print_an_unset_byte();
    return 0;
}
