// Reading, defaults and write-back of the service's registry settings.
#include "ServiceConfig.h"

#include "Locks.h"
#include "UniqueHandle.h"

#include <cstring>
#include <string>

namespace tavro {
namespace {

// This sets how Read treats a value: a Flag is cut to 0 or 1, an Action is kept only when it is 0
// to 3, and a Number is taken as is. A Folder needs 1 to 259 characters and gets a trailing
// backslash, a FlagFile only needs to be non-empty, and both text kinds are made absolute.
enum class Kind { Flag, Number, Action, Folder, FlagFile };

// One registry value, with exactly one of its two member pointers set; Read and WriteBack choose
// the DWORD or the string branch by whether number is set.
struct ValueDesc {
    const char* name;
    Kind kind;
    uint32_t ServiceConfig::*number;
    char (ServiceConfig::*text)[kConfigPathChars];
};

// The value name is the member's name turned into a string, so the registry name and the field
// always match.
#define TV_NUM(n, k)                            \
    {                                           \
#n, Kind::k, &ServiceConfig::n, nullptr \
    }
#define TV_STR(n, k)                            \
    {                                           \
#n, Kind::k, nullptr, &ServiceConfig::n \
    }

// Read and WriteBack both walk this table in this order; a setting with no row here is neither
// read nor written.
const ValueDesc kValues[] = {
    TV_NUM(CheckArchives, Flag),
    TV_NUM(EnableHeuristic, Flag),
    TV_NUM(CheckAdware, Flag),
    TV_NUM(CheckDialers, Flag),
    TV_NUM(CheckRiskware, Flag),
    TV_NUM(CheckHacktools, Flag),
    TV_NUM(CheckJokes, Flag),
    TV_NUM(ActionInfected, Action),
    TV_NUM(ActionSuspicious, Action),
    TV_NUM(ActionFailed, Action),
    TV_NUM(ActionNotChecked, Action),
    TV_NUM(EnableLog, Flag),
    TV_NUM(EnableLogScanInfo, Flag),
    TV_NUM(MaxLogSize, Number),
    TV_STR(EnginePath, Folder),
    TV_STR(BasesPath, Folder),
    TV_NUM(MaxLoadEngines, Number),
    TV_NUM(PreloadEngines, Number),
    TV_NUM(FreeEngineTimeout, Number),
    TV_STR(UpdateFlagFile, FlagFile),
    TV_NUM(UpdatePeriod, Number),
    TV_NUM(ScanTimeout, Number),
    TV_NUM(MaxFileSizeToExtract, Number),
    TV_NUM(MaxCompressionRatio, Number),
    TV_NUM(MaxArchiveLevel, Number),
};

#undef TV_NUM
#undef TV_STR

// This copies at most capacity - 1 characters and always adds the terminator. For example,
// "abcdef" into a capacity of 4 gives "abc".
void CopyCut(char* dst, size_t capacity, const char* src)
{
    size_t n = strnlen(src, capacity - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// A path that neither starts with a backslash nor has a drive colon is relative to the
// program folder; the result is cut to 260 characters.
void MakeAbsolute(char* path, const char* programFolder)
{
    // A path counts as absolute when it starts with a backslash or has ':' as its second
    // character. An empty path is joined too and becomes the program folder.
    if (path[0] == '\\' || (path[0] != '\0' && path[1] == ':')) return;
    char joined[2 * kConfigPathChars];
    size_t a = strlen(programFolder);
    size_t b = strlen(path);
    memcpy(joined, programFolder, a);
    memcpy(joined + a, path, b + 1);
    CopyCut(path, kConfigPathChars, joined);
}

// This gives the running executable's folder, keeping the trailing backslash.
void DefaultProgramFolder(char* out)
{
    char exe[MAX_PATH + 1] = {};
    DWORD n = ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // A return of MAX_PATH means the name was cut, so the terminator goes at n or at the buffer's
    // end.
    exe[n < MAX_PATH ? n : MAX_PATH] = '\0';
    char* slash = strrchr(exe, '\\');
    // This cuts after the last backslash, so "C:\Tavro\svc.exe" becomes "C:\Tavro\"; a name with
    // no backslash stays whole.
    if (slash) slash[1] = '\0';
    CopyCut(out, kConfigPathChars, exe);
}

}  // namespace

// A backslash is added only to a non-empty path that lacks one and has room for it plus the
// terminator; otherwise the path is left as it is.
void EnsureTrailingBackslash(char* path, size_t capacity)
{
    size_t n = strlen(path);
    if (n > 0 && path[n - 1] != '\\' && n + 1 < capacity) {
        path[n] = '\\';
        path[n + 1] = '\0';
    }
}

// Every setting is reset to its default except the key location and both event handles, which the
// watcher relies on and which are saved and put back around the reset.
void ServiceConfig::SetDefaults(const char* programFolder)
{
    HKEY root = Root;
    char keyPath[kConfigPathChars];
    memcpy(keyPath, KeyPath, sizeof keyPath);
    HANDLE ready = ReadyEvent, stop = StopEvent;
    *this = ServiceConfig{};
    Root = root;
    memcpy(KeyPath, keyPath, sizeof keyPath);
    ReadyEvent = ready;
    StopEvent = stop;

    if (programFolder) {
        CopyCut(ProgramFolder, sizeof ProgramFolder, programFolder);
    } else {
        DefaultProgramFolder(ProgramFolder);
    }
    // The trailing backslash lets a file name be appended directly, as the flag file below is.
    EnsureTrailingBackslash(ProgramFolder, sizeof ProgramFolder);

    char tmp[MAX_PATH + 1] = {};
    DWORD n = ::GetTempPathA(MAX_PATH, tmp);
    // A return above MAX_PATH (buffer too small) or 0 (failure) leaves the temp folder empty.
    tmp[n <= MAX_PATH ? n : 0] = '\0';
    CopyCut(TempFolder, sizeof TempFolder, tmp);
    EnsureTrailingBackslash(TempFolder, sizeof TempFolder);

    CopyCut(EnginePath, sizeof EnginePath, ProgramFolder);
    CopyCut(BasesPath, sizeof BasesPath, ProgramFolder);
    // The buffer is twice the path size, which fits the folder plus the file name before CopyCut
    // cuts the result back.
    char flag[2 * kConfigPathChars];
    strcpy(flag, ProgramFolder);
    strcat(flag, "tvrtoday.vdb");
    CopyCut(UpdateFlagFile, sizeof UpdateFlagFile, flag);
}

// Each table value that is present with the right type is read over the current setting. The
// result is false when the key cannot be opened or any value is missing or mistyped; values
// already read stay in place.
bool ServiceConfig::Read()
{
    UniqueRegKey key;
    if (::RegOpenKeyExA(Root, KeyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;

    bool complete = true;
    for (const ValueDesc& v : kValues) {
        if (v.number) {
            DWORD type = 0, value = 0, size = sizeof value;
            LONG rc = ::RegQueryValueExA(key.get(), v.name, nullptr, &type,
                                         reinterpret_cast<BYTE*>(&value), &size);
            // A value that is absent, not a DWORD, or of another size keeps its setting and marks
            // the read incomplete.
            if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) {
                complete = false;
                continue;
            }
            switch (v.kind) {
                case Kind::Flag: this->*v.number = value != 0 ? 1 : 0; break;
                case Kind::Action:
                    // An action above 3 keeps the current value but is not counted as missing.
                    if (value <= 3) this->*v.number = value;
                    break;
                default: this->*v.number = value; break;
            }
        } else {
            char buf[kConfigPathChars + 1] = {};
            // The size offered leaves out buf's last slot, so an unterminated string that fills it
            // still gets a terminator below; a longer string fails as more data.
            DWORD type = 0, size = kConfigPathChars;
            LONG rc = ::RegQueryValueExA(key.get(), v.name, nullptr, &type,
                                         reinterpret_cast<BYTE*>(buf), &size);
            if (rc != ERROR_SUCCESS || type != REG_SZ) {
                complete = false;
                continue;
            }
            buf[size < kConfigPathChars ? size : kConfigPathChars] = '\0';
            size_t len = strlen(buf);
            char* target = this->*v.text;
            if (v.kind == Kind::Folder) {
                // An empty or over-long folder keeps its current value without marking the read
                // incomplete; the limit of 259 leaves room for the backslash added next.
                if (len < 1 || len > 259) continue;
                EnsureTrailingBackslash(buf, sizeof buf);
            } else if (len == 0) {
                continue;
            }
            // ProgramFolder has no row in the table, so relative paths are resolved against the
            // folder SetDefaults set.
            MakeAbsolute(buf, ProgramFolder);
            CopyCut(target, kConfigPathChars, buf);
        }
    }
    return complete;
}

// This creates the key if needed and writes every table value; flags are written as 0 or 1 and
// strings with their terminator. It returns the first failure, naming that value.
WinStatus ServiceConfig::WriteBack() const
{
    UniqueRegKey key;
    LONG rc = ::RegCreateKeyExA(Root, KeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return FailureOf(static_cast<uint32_t>(rc), "RegCreateKeyExA", KeyPath);
    WinStatus status;  // every value is written; the first failure is kept
    for (const ValueDesc& v : kValues) {
        if (v.number) {
            DWORD value = this->*v.number;
            if (v.kind == Kind::Flag) value = value ? 1 : 0;
            rc = ::RegSetValueExA(key.get(), v.name, 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&value), sizeof value);
        } else {
            const char* text = this->*v.text;
            rc = ::RegSetValueExA(key.get(), v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                  static_cast<DWORD>(strlen(text) + 1));
        }
        if (rc != ERROR_SUCCESS && status.ok())
            status = FailureOf(static_cast<uint32_t>(rc), "RegSetValueExA",
                               std::string(KeyPath) + "\\" + v.name);
    }
    ::RegFlushKey(key.get());
    return status;
}

// The defaults are set first and the registry values read over them. A missing or mistyped value
// triggers a write of the whole merged set, which fills the gaps in the registry.
void ServiceConfig::LoadInitial(const char* programFolder)
{
    SetDefaults(programFolder);
    // A key that cannot be written leaves the values read and the defaults in force.
    if (!Read()) static_cast<void>(WriteBack());
}

// This builds the scan option bits from the flags, with 0x02 always set. For example, heuristic
// and archives on with everything else off gives 0x02 | 0x01 | 0x04 = 0x07.
uint32_t ServiceConfig::ScanOptions() const
{
    uint32_t options = 0x02;
    if (EnableHeuristic) options |= 0x01;
    if (CheckArchives) options |= 0x04;
    if (CheckAdware) options |= 0x08;
    if (CheckDialers) options |= 0x10;
    if (CheckJokes) options |= 0x20;
    if (CheckRiskware) options |= 0x40;
    if (CheckHacktools) options |= 0x80;
    return options;
}

}  // namespace tavro
