// Runs a command-line tool on a built file and returns what it printed.
#pragma once

#include <string>
#include <vector>

std::string tool_output(const std::vector<std::string> &argv);

// Runs it and returns its exit status (-1 if it did not exit).
int tool_status(const std::vector<std::string> &argv);

// The lines of `text` that contain `needle`.
std::vector<std::string> lines_with(const std::string &text, const std::string &needle);
