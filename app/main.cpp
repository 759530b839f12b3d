// Port test: opens the KALDRIX device with hid_OpenDevice(16, 0), the values
// the library is opened with (what they mean is the library's matter), then
// writes 10, 0, 5, 15 to output port 2 and reads input port 0 after each
// value, printing one line per write and read.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "kaldrix.h"

int main()
{
    // Not reset between reads: a read that stores nothing shows the last value.
    std::uint8_t input = 0;
    const kaldrix_handle device = hid_OpenDevice(16, 0);

    // No library result is examined: the sequence is the same whatever they say.
    for (const std::int32_t value : {10, 0, 5, 15}) {
        hid_write(device, 2, value);
        std::printf("write to port 2: %d\n", static_cast<int>(value));
        hid_read(device, 0, &input);
        std::printf("read from port 0: %d\n", static_cast<int>(input));
    }
    return 0;
}
