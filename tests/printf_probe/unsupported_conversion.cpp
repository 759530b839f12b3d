// Uses a conversion the Windows program's printf does not know.
#include <cstdio>

int main()
{
    std::printf("before\n");
    std::printf("%s\n", "text");
    std::printf("after\n");
    return 0;
}
