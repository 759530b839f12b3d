// What a person would see on a terminal after the given bytes were written
// to it, as libvterm, a terminal emulator, draws them: it follows the cursor
// and erase sequences a console host uses, and drops colours, titles and
// mode switches.
#pragma once

#include <string>

// The visible rows, each with trailing blanks removed and ended by "\n";
// blank rows after the last written one are left out. The size is the one
// the tests give their pseudo-terminal.
std::string visible_text(const std::string &bytes, int rows = 25, int columns = 80);
