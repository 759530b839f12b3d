// Standard output of the Windows program, written as it is printed: each
// printf goes out before it returns, so that every line is in its file or
// pipe, or on the console, before the program's next call into the device
// library. If that call never returns, or ends the process, the lines before
// it are already written.
#pragma once

namespace runtime {

// Writes the bytes to standard output now. Output that cannot be written (no
// standard output, a full disk, a pipe whose reader has gone) is dropped and
// the program goes on; false when that happened.
bool write_standard_output(const char *bytes, unsigned long size);
// Writes a message on standard error now.
void write_error(const char *text);

}  // namespace runtime
