// Build helper: makes the development key set and the anchor source. Compiled with the
// host compiler when a build is configured (see cmake/TavroKeys.cmake), also in the two
// Windows builds, whose own compilers cannot make programs that run here.
#include <cstdio>
#include <cstring>
#include <string>

#include "KeySet.h"

int main(int argc, char** argv)
{
    std::string error;
    if (argc == 3 && std::strcmp(argv[1], "keygen") == 0) {
        if (tvsign::GenerateKeySet(argv[2], true, error)) return 0;
    } else if (argc == 4 && std::strcmp(argv[1], "anchors") == 0) {
        if (tvsign::WriteAnchorsSource(argv[2], argv[3], error)) return 0;
    } else {
        std::fprintf(stderr, "usage: tvkeys keygen DIR | tvkeys anchors ANCHORS.pem OUT.cpp\n");
        return 2;
    }
    std::fprintf(stderr, "tvkeys: %s\n", error.c_str());
    return 1;
}
