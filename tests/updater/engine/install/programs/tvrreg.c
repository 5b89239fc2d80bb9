/* A stand-in registration tool. It reads the names the updater left in the key named by
   -update:KEY under the classes root ("CLSID\KEY", values "0", "1", ...) and writes them, with
   the key, the -urm value and whether the key is volatile, to "tvrreg.record" beside itself.
   It ends with the exit code in the environment variable TVRREG_EXIT (0 when unset). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    const char* key = "";
    const char* urm = "";
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "-update:", 8) == 0)
            key = argv[i] + 8;
        else if (strncmp(argv[i], "-urm:", 5) == 0)
            urm = argv[i] + 5;
    }
    char path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    while (n > 0 && path[n - 1] != '\\') --n;
    strcpy(path + n, "tvrreg.record");
    FILE* f = fopen(path, "wb");
    if (!f) return 3;
    fprintf(f, "key=%s\nurm=%s\n", key, urm);

    char sub[300];
    snprintf(sub, sizeof sub, "CLSID\\%s", key);
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, sub, 0, KEY_READ | KEY_CREATE_SUB_KEY, &h) ==
        ERROR_SUCCESS) {
        /* A volatile key refuses a lasting child. */
        HKEY child;
        LONG rc = RegCreateKeyExA(h, "probe", 0, NULL, REG_OPTION_NON_VOLATILE, KEY_READ, NULL,
                                  &child, NULL);
        if (rc == ERROR_SUCCESS) {
            RegCloseKey(child);
            RegDeleteKeyA(h, "probe");
        }
        fprintf(f, "volatile=%d\n", rc == ERROR_CHILD_MUST_BE_VOLATILE ? 1 : 0);
        for (int i = 0;; ++i) {
            char value[16], data[MAX_PATH];
            DWORD size = sizeof data, type = 0;
            snprintf(value, sizeof value, "%d", i);
            if (RegQueryValueExA(h, value, NULL, &type, (BYTE*)data, &size) != ERROR_SUCCESS) break;
            fprintf(f, "%s=%s\n", value, type == REG_SZ ? data : "?");
        }
        RegCloseKey(h);
    } else {
        fprintf(f, "nokey\n");
    }
    fclose(f);
    const char* code = getenv("TVRREG_EXIT");
    return code ? atoi(code) : 0;
}
