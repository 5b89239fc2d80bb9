/* Holds a file open the way a running program holds its modules, and keeps reading it.
   Arguments: PATH SHARE READY STOP REPORT. SHARE is "r" (read sharing only: the file can be
   neither replaced, deleted nor renamed), "rd" (read and delete sharing: it can be renamed
   or deleted, not replaced) or "image" (a program module mapped as a running program's image,
   with read and delete sharing: it can be renamed, neither replaced nor deleted). READY is written once the file is open; every few milliseconds the whole file is
   read again through the open handle; when STOP exists, REPORT gets "same" when every read
   gave the first content, "changed" otherwise, then the first content. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static DWORD ReadAll(HANDLE h, char* buf, DWORD cap)
{
    DWORD got = 0;
    SetFilePointer(h, 0, NULL, FILE_BEGIN);
    if (!ReadFile(h, buf, cap, &got, NULL)) return 0;
    return got;
}

static void WriteText(const char* path, const char* text, DWORD size)
{
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fwrite(text, 1, size, f);
    fclose(f);
}

int main(int argc, char** argv)
{
    if (argc < 6) return 2;
    int image = strcmp(argv[2], "image") == 0;
    DWORD share = strcmp(argv[2], "r") == 0 ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_DELETE;
    DWORD access = image ? GENERIC_READ | GENERIC_EXECUTE : GENERIC_READ;
    HANDLE h = CreateFileA(argv[1], access, share, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return 3;
    HANDLE section = NULL;
    void* view = NULL;
    if (image) {
        section = CreateFileMappingA(h, NULL, PAGE_READONLY | SEC_IMAGE, 0, 0, NULL);
        if (!section) return 4;
        view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
        if (!view) return 5;
    }
    static char first[65536], again[65536];
    DWORD firstSize = ReadAll(h, first, sizeof first);
    WriteText(argv[3], "ready", 5);
    int same = 1;
    while (GetFileAttributesA(argv[4]) == INVALID_FILE_ATTRIBUTES) {
        DWORD size = ReadAll(h, again, sizeof again);
        if (size != firstSize || memcmp(first, again, size) != 0) same = 0;
        Sleep(5);
    }
    DWORD size = ReadAll(h, again, sizeof again);
    if (size != firstSize || memcmp(first, again, size) != 0) same = 0;
    static char report[70000];
    int n = snprintf(report, sizeof report, "%s\n", same ? "same" : "changed");
    memcpy(report + n, first, firstSize);
    WriteText(argv[5], report, (DWORD)n + firstSize);
    if (view) UnmapViewOfFile(view);
    if (section) CloseHandle(section);
    CloseHandle(h);
    return 0;
}
