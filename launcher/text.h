// Text built into a buffer the caller owns: the launcher runs on the
// program's own runtime, which has no heap and no C++ library. What does not
// fit is cut off and marked, never written past the buffer.
#pragma once

namespace launcher {

class Text {
  public:
    Text(char *buffer, unsigned long capacity) : bytes_(buffer), capacity_(capacity) { clear(); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    Text &add(const char *text);
    Text &add(const char *bytes, unsigned long size);
    Text &add_unsigned(unsigned long value);
    Text &add_signed(long value);
    // Eight upper-case hex digits.
    Text &add_hex8(unsigned long value);
    // A newline as the window and the report have it.
    Text &line_end() { return add("\r\n"); }

    void clear();
    const char *data() const { return bytes_; }
    unsigned long size() const { return size_; }
    bool cut_off() const { return cut_off_; }
    bool ends_with_newline() const { return size_ > 0 && bytes_[size_ - 1] == '\n'; }

  private:
    char *bytes_;
    unsigned long capacity_;  // with the terminating NUL
    unsigned long size_ = 0;
    bool cut_off_ = false;
};

// Storage and a Text on it.
template <unsigned long Capacity> class TextBuffer : public Text {
  public:
    TextBuffer() : Text(storage_, Capacity) {}

  private:
    char storage_[Capacity];
};

}  // namespace launcher
