// Before anything else in the process runs, the device library's
// constructors included, each of standard input, output and error that was
// closed when the program started gets /dev/null. Otherwise the next file
// opened, say a log of the device library's, would take descriptor 1 and
// receive the program's output.
#include <cerrno>
#include <fcntl.h>

namespace {

void fill_closed_standard_descriptors(int /*argc*/, char ** /*argv*/, char ** /*envp*/)
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free descriptor, which is this one. If
            // /dev/null cannot be opened there is nothing better to do.
            (void)open("/dev/null", O_RDWR);
        }
    }
}

// The executable's preinit array runs before the constructors of every
// shared library it loads.
__attribute__((section(".preinit_array"),
               used)) void (*const fill_at_start)(int, char **, char **) = fill_closed_standard_descriptors;

}  // namespace
