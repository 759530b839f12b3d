#include "terminal_screen.h"

#include <memory>
#include <vector>

#include <vterm.h>

std::string visible_text(const std::string &bytes, int rows, int columns)
{
    const std::unique_ptr<VTerm, decltype(&vterm_free)> terminal(vterm_new(rows, columns), vterm_free);
    vterm_set_utf8(terminal.get(), 1);
    VTermScreen *screen = vterm_obtain_screen(terminal.get());
    vterm_screen_reset(screen, 1);
    vterm_input_write(terminal.get(), bytes.data(), bytes.size());

    std::vector<std::string> lines;
    std::vector<char> row_text(static_cast<std::size_t>(columns) * 4);  // UTF-8: up to 4 bytes a cell
    for (int row = 0; row < rows; ++row) {
        const VTermRect rect{row, row + 1, 0, columns};
        const std::size_t size = vterm_screen_get_text(screen, row_text.data(), row_text.size(), rect);
        std::string line(row_text.data(), size);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    return text;
}
