/* A small program for the code-signature tests: built for both PE kinds, then signed. */
#include <stdio.h>

int main(int argc, char** argv)
{
    printf("sample program with %d arguments, first %s\n", argc, argc > 0 ? argv[0] : "-");
    return 0;
}
