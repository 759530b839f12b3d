// Standard output of the Windows program, as the platform's C runtime
// writes it: text mode, written at once on a console, held for a file or a
// pipe until the buffer fills or the process ends.
#pragma once

namespace runtime {

void open_standard_output();
// Adds one character of program text; "\n" goes out as "\r\n".
void put_text(char c);
// The end of one printf: on a console its text is written now.
// False when output that should have gone out could not be written.
bool end_of_print();
// Writes out whatever is held; false when it could not be written.
bool flush_standard_output();
// Writes a message on standard error at once.
void write_error(const char *text);

}  // namespace runtime
