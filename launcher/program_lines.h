// port-test.exe's lines, counted as its output passes through the launcher.
// The program prints eight lines in a known order, each ending "\r\n":
//   write to port 2: 10 / read from port 0: <0-255> / write to port 2: 0 / ...
// KALDRIX.dll shares its output and may print anything: text without a
// newline before a line of the program's (then on the same line), NUL bytes,
// UTF-16, carriage returns, lines of any length, or lines that look like the
// program's. A line counts when it ends with the next line the program
// prints; one that ends with a line of the program's shape but out of that
// order cannot be the program's next line, so the count is then uncertain.
#pragma once

namespace launcher {

constexpr int kProgramLines = 8;

class ProgramLines {
  public:
    void take(const char *bytes, unsigned long size);

    // The program's lines so far, 0 to 8.
    int counted() const { return counted_; }
    // A line of the program's shape came out of the program's order: one of
    // KALDRIX.dll's, which may also have been counted in place of one of
    // the program's.
    bool out_of_order() const { return out_of_order_line_ != 0; }
    // The first such line's number in the output, from 1.
    unsigned long out_of_order_line() const { return out_of_order_line_; }

  private:
    void end_line();

    // The end of the line so far: enough for the longest line of the
    // program's, with the "\r" before its "\n".
    static constexpr unsigned long kKept = 32;
    char kept_[kKept * 2] = {};
    unsigned long kept_size_ = 0;
    unsigned long line_ = 1;
    int counted_ = 0;
    unsigned long out_of_order_line_ = 0;
};

}  // namespace launcher
