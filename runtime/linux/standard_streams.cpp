// Before anything else in the process runs, the device library's
// constructors included:
// - each of standard input, output and error that was closed when the
//   program started gets /dev/null. Otherwise the next file opened, say a
//   log of the device library's, would take descriptor 1 and receive the
//   program's output;
// - standard output becomes line-buffered, whatever it is, so that each
//   line is in its file or pipe before the program's next call into the
//   device library. If that call never returns, or ends the process, the
//   lines before it are already written.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace {

void prepare_standard_streams(int /*argc*/, char ** /*argv*/, char ** /*envp*/)
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free descriptor, which is this one. If
            // /dev/null cannot be opened there is nothing better to do.
            (void)open("/dev/null", O_RDWR);
        }
    }
    // Fails only for a mode or size it does not know.
    (void)std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

// The executable's preinit array runs before the constructors of every
// shared library it loads.
__attribute__((section(".preinit_array"),
               used)) void (*const prepare_at_start)(int, char **, char **) = prepare_standard_streams;

}  // namespace
