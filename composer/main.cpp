#include <cstdio>

int main()
{
    std::fprintf(stderr, "This window program is not assembled yet; use the orvelle command-line tool.\n");
    return 1;
}
