/* The floor for the benchmark: the same eight lines, printed by a bare C
 * program that loads no library but the C library, and writes each line as
 * it is printed, as port-test does. */
#include <stdio.h>

int main(void)
{
    const int pattern[] = {10, 0, 5, 15};
    setvbuf(stdout, NULL, _IOLBF, BUFSIZ);
    for (int i = 0; i < 4; ++i) {
        printf("write to port 2: %d\n", pattern[i]);
        printf("read from port 0: %d\n", pattern[i]);
    }
    return 0;
}
