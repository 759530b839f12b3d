// What a person would see on a terminal after the given bytes were written to
// it: a small screen model that follows carriage returns, line feeds and the
// cursor and erase sequences a console host uses, and drops colours, titles
// and mode switches.
#pragma once

#include <string>

// The visible rows, each with trailing blanks removed and ended by "\n";
// blank rows after the last written one are left out.
std::string visible_text(const std::string &bytes, int columns = 80);
