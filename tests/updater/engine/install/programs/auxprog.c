/* A stand-in for an auxiliary program of an update list. It writes its command line and its
   working folder to the record file, may sleep, and ends with the exit code it is told.
   Arguments (any order): record=PATH exit=N sleep=MS */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    const char* record = NULL;
    int exitCode = 0;
    DWORD sleepMs = 0;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "record=", 7) == 0)
            record = argv[i] + 7;
        else if (strncmp(argv[i], "exit=", 5) == 0)
            exitCode = atoi(argv[i] + 5);
        else if (strncmp(argv[i], "sleep=", 6) == 0)
            sleepMs = (DWORD)strtoul(argv[i] + 6, NULL, 10);
    }
    if (record) {
        char folder[MAX_PATH + 1] = "";
        GetCurrentDirectoryA(MAX_PATH, folder);
        FILE* f = fopen(record, "wb");
        if (f) {
            fprintf(f, "args=");
            for (int i = 1; i < argc; ++i) fprintf(f, "%s%s", i > 1 ? " " : "", argv[i]);
            fprintf(f, "\ncwd=%s\n", folder);
            fclose(f);
        }
    }
    if (sleepMs) Sleep(sleepMs);
    return exitCode;
}
