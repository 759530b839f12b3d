// Prints a table of values through the Windows program's own printf, one
// per line, for the test to compare with their decimal text.
#include <climits>
#include <cstdio>
#include <initializer_list>

int main()
{
    for (const int value : {0, 9, 10, 255, -1, INT_MIN, INT_MAX}) {
        std::printf("%d\n", value);
    }
    std::printf("text only\n");
    std::printf("%d and %d in one line\n", 12, -34);
    return 0;
}
