/* A program of about 10 MB for the code-signature benchmark: the data array fills the file. */
#include <stdio.h>

static const unsigned char payload[10 * 1024 * 1024] = {1, 2, 3};

int main(int argc, char** argv)
{
    (void)argv;
    /* An index known only at run time keeps the whole array in the image. */
    size_t at = (size_t)argc * 2654435761u % sizeof payload;
    printf("%d\n", payload[at]);
    return 0;
}
