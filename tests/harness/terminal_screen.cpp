/*
 * Replays terminal output on a simulated screen and returns the text left on it. visible_text
 * splits the bytes into printable characters, control characters and escape sequences, and applies
 * them in order to one Screen, whose cursor decides where the next character lands. Later output
 * can therefore overwrite or erase earlier output, and only the final state is turned into lines.
 */
#include "terminal_screen.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Row and column count from 0, while the sequences count from 1. There is no height: rows are
// added on demand and nothing scrolls away.
struct Screen {
    int columns;
    std::vector<std::string> rows;
    int row = 0;
    int column = 0;

    std::string &current()
    {
        if (static_cast<int>(rows.size()) <= row) {
            rows.resize(static_cast<std::size_t>(row) + 1);
        }
        return rows[static_cast<std::size_t>(row)];
    }

    void put(char c)
    {
        // Wrapping waits for the next character. With 80 columns, the 80th leaves the cursor at
        // column 80, so a carriage return after a full line still goes back to the start of that
        // same row.
        if (column >= columns) {
            column = 0;
            ++row;
        }
        std::string &line = current();
        // Cells skipped by a cursor move are filled with spaces.
        if (static_cast<int>(line.size()) <= column) {
            line.resize(static_cast<std::size_t>(column) + 1, ' ');
        }
        line[static_cast<std::size_t>(column)] = c;
        ++column;
    }

    void erase_line_from_cursor()
    {
        std::string &line = current();
        if (static_cast<int>(line.size()) > column) {
            line.resize(static_cast<std::size_t>(column));
        }
    }

    void control_sequence(const std::string &params, char final_byte)
    {
        std::vector<int> numbers;
        std::size_t pos = 0;
        const bool private_mode = !params.empty() && params[0] == '?';
        if (private_mode) {
            pos = 1;
        }
        // The <= makes an empty list yield a single 0, and "5;10" yield 5 and 10.
        while (pos <= params.size()) {
            std::size_t end = params.find(';', pos);
            if (end == std::string::npos) {
                end = params.size();
            }
            numbers.push_back(std::atoi(params.substr(pos, end - pos).c_str()));
            pos = end + 1;
        }
        // A missing or zero parameter takes the default, so a bare 'H' goes to the top left corner
        // and "5;10H" to row 4, column 9.
        const auto arg = [&](std::size_t index, int fallback) {
            return index < numbers.size() && numbers[index] > 0 ? numbers[index] : fallback;
        };
        if (private_mode) {
            return;  // cursor visibility and similar modes
        }
        switch (final_byte) {
        case 'H':
        case 'f':
            row = arg(0, 1) - 1;
            column = arg(1, 1) - 1;
            break;
        case 'A': row = std::max(0, row - arg(0, 1)); break;
        case 'B': row += arg(0, 1); break;
        case 'C': column += arg(0, 1); break;
        case 'D': column = std::max(0, column - arg(0, 1)); break;
        case 'G': column = arg(0, 1) - 1; break;
        case 'd': row = arg(0, 1) - 1; break;
        case 'K':
            if (numbers.empty() || numbers[0] == 0) {
                erase_line_from_cursor();
            } else {
                current().clear();
            }
            break;
        case 'J':
            if (!numbers.empty() && numbers[0] == 2) {
                // The cursor stays where it was; current() adds the rows again when something is
                // next written.
                rows.clear();
            }
            break;
        default: break;  // colours and the like change nothing visible here
        }
    }
};

}  // namespace

std::string visible_text(const std::string &bytes, int columns)
{
    Screen screen{columns, {}};
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i++];
        if (c == '\x1b' && i < bytes.size() && bytes[i] == '[') {
            std::string params;
            ++i;
            // Parameters run until a final byte from 0x40 to 0x7e; a sequence cut off by the end
            // of the input is dropped.
            while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e)) {
                params += bytes[i++];
            }
            if (i < bytes.size()) {
                screen.control_sequence(params, bytes[i++]);
            }
        } else if (c == '\x1b' && i < bytes.size() && bytes[i] == ']') {
            // Operating system command (window title): up to BEL or ESC backslash.
            while (i < bytes.size() && bytes[i] != '\x07' && bytes[i] != '\x1b') {
                ++i;
            }
            // Steps over ESC backslash or the single BEL. At the end of the input this passes the
            // size, which the loop condition tolerates.
            i += (i < bytes.size() && bytes[i] == '\x1b') ? 2 : 1;
        } else if (c == '\x1b') {
            ++i;  // two-byte escape
        } else if (c == '\r') {
            screen.column = 0;
        } else if (c == '\n') {
            // Moves down without touching the column; returning to the left edge takes a '\r'.
            ++screen.row;
        } else if (c == '\b') {
            screen.column = std::max(0, screen.column - 1);
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            screen.put(c);
        }
    }
    // Blank rows at the bottom are dropped, while those between text stay as empty lines.
    std::string text;
    std::size_t last = 0;
    for (std::size_t r = 0; r < screen.rows.size(); ++r) {
        if (screen.rows[r].find_first_not_of(' ') != std::string::npos) {
            last = r + 1;
        }
    }
    for (std::size_t r = 0; r < last; ++r) {
        std::string line = screen.rows[r];
        // For a blank row the search gives npos, and adding 1 wraps to 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}
