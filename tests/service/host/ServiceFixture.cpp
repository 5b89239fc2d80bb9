// Test helpers around the installed TavroCom.exe.
#include "ServiceFixture.h"
#include "ProcessStart.h"

#include "TestFiles.h"

#include <tlhelp32.h>

#include <cstdio>

#include <utility>
#include <vector>

using tavro::UniqueHandle;
using tavro::UniqueModule;
using tavro::UniqueRegKey;
using tavro::UniqueServiceHandle;

namespace hosttest {

// Takes the running test executable's own path, cuts it after the last slash or backslash and
// appends "product\". If the call fails, n is 0: find_last_of gives npos, npos + 1 wraps to 0, and
// the result is the relative "product\".
std::string ProductFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + "product\\";
}

// No separator is added, because ProductFolder ends in a backslash.
std::string ProductFile(const char* name)
{
    return ProductFolder() + name;
}

namespace {

// Starts TavroCom.exe and waits for it: its exit code, or STILL_ACTIVE (the process then
// handed to *processOut when given); when it did not start, kNotStarted with CreateProcessA's
// error in *startError.
constexpr DWORD kNotStarted = static_cast<DWORD>(-1);

// The executable is quoted on its command line so that spaces in its path cannot split the first
// argument. The line goes as a writable buffer, and the child starts in the product folder. The
// code stays STILL_ACTIVE when the wait times out or fails. The process handle moves to the caller
// only then; otherwise UniqueHandle closes both handles on return without ending the process. A
// process that itself exits with 259 reads like a timeout.
DWORD StartAndWait(const std::string& arguments, DWORD waitMs, UniqueHandle* processOut,
                   DWORD* mainThread, DWORD* startError)
{
    std::string exe = ProductFile("TavroCom.exe");
    std::string line = "\"" + exe + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!tvtest::StartProcess(exe.c_str(), &line[0], FALSE, 0, ProductFolder().c_str(), &si, &pi)) {
        if (startError) *startError = GetLastError();
        return kNotStarted;
    }
    UniqueHandle process(pi.hProcess);
    UniqueHandle thread(pi.hThread);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.get(), waitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.get(), &code);
    if (code == STILL_ACTIVE && processOut) {
        *processOut = std::move(process);
        if (mainThread) *mainThread = pi.dwThreadId;
    }
    return code;
}

}  // namespace

// No start-error slot is passed, so a failed start returns kNotStarted, 0xFFFFFFFF.
DWORD RunTavroCom(const std::string& arguments, DWORD waitMs, UniqueHandle* processOut,
                  DWORD* mainThread)
{
    return StartAndWait(arguments, waitMs, processOut, mainThread, nullptr);
}

// The bytes added during the run are the suffix past the earlier size. For example, 120 bytes
// before and 180 after gives bytes 120 to 179. If the log shrank, the whole new log is taken.
TavroComRun RunTavroComLogged(const std::string& arguments, DWORD waitMs)
{
    const std::string before = ReadLog();
    TavroComRun run;
    run.exitCode = StartAndWait(arguments, waitMs, nullptr, nullptr, &run.startError);
    const std::string after = ReadLog();
    // The log may have been emptied (it is cut at its size limit) during the run.
    run.logged = after.size() >= before.size() ? after.substr(before.size()) : after;
    return run;
}

// The start error is tested first, because after a failed start exitCode holds kNotStarted. Exit
// codes print as eight hex digits; 5 prints as "0x00000005".
std::ostream& operator<<(std::ostream& out, const TavroComRun& run)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(run.exitCode));
    if (run.startError != ERROR_SUCCESS)
        out << "TavroCom.exe did not start: CreateProcessA error " << run.startError;
    else if (run.exitCode == STILL_ACTIVE)
        out << "TavroCom.exe did not end in time";
    else
        out << "TavroCom.exe ended with " << code;
    return out << "; its log meanwhile:\n" << (run.logged.empty() ? "(nothing)\n" : run.logged);
}

std::string ReadLog()
{
    return tvtest::ReadFile(ProductFile("tvcom.log"));
}

// Polls every 50 ms and reads once more after waitMs is reached, so a wait of 0 still reads the
// log once. If the log is now shorter than from, the search starts at its beginning.
bool WaitForLog(const std::string& text, size_t from, DWORD waitMs)
{
    for (DWORD waited = 0;; waited += 50) {
        std::string log = ReadLog();
        size_t start = log.size() >= from ? from : 0;  // the log may have been emptied since
        if (log.find(text, start) != std::string::npos) return true;
        if (waited >= waitMs) return false;
        Sleep(50);
    }
}

// A null name reads the key's default value. Passing a size one short of the buffer keeps its last
// byte 0, so the text ends even when the stored value has no terminator. Larger values fail and
// read as "<absent>". Any type other than REG_SZ reads as "<binary:N>", where N is its byte size.
std::string ClassesValue(const std::string& key, const char* name)
{
    UniqueRegKey k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS)
        return "<absent>";
    char value[1024] = {};
    DWORD size = sizeof value - 1, type = 0;
    LONG rc =
        RegQueryValueExA(k.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (rc != ERROR_SUCCESS) return "<absent>";
    if (type != REG_SZ) return "<binary:" + std::to_string(size) + ">";
    return value;
}

// The first query learns the type and size, the second reads the bytes. The resize keeps only what
// the second call reported.
std::vector<BYTE> ClassesBinary(const std::string& key, const char* name)
{
    UniqueRegKey k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS)
        return {};
    DWORD size = 0, type = 0;
    if (RegQueryValueExA(k.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY)
        return {};
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExA(k.get(), name, nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS)
        return {};
    bytes.resize(size);
    return bytes;
}

bool ClassesKeyExists(const std::string& key)
{
    UniqueRegKey k;
    return RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
}

namespace {

// Opens the service control manager once per instance. If that fails, Open returns a null handle,
// so callers treat every service as absent.
class Scm {
public:
    Scm() : scm_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
    UniqueServiceHandle Open(const char* name, DWORD access) const
    {
        return UniqueServiceHandle(scm_ ? OpenServiceA(scm_.get(), name, access) : nullptr);
    }

private:
    UniqueServiceHandle scm_;
};

}  // namespace

// Any failure to open the service, including refused access, reads as absent.
bool ServiceExists(const char* name)
{
    Scm scm;
    return bool(scm.Open(name, SERVICE_QUERY_STATUS));
}

// Uses a fixed 8192-byte buffer; a larger configuration fails the query and gives "<unreadable>".
// " <not automatic>" is appended when the start type is not automatic.
std::string ServiceBinaryPath(const char* name)
{
    Scm scm;
    UniqueServiceHandle s = scm.Open(name, SERVICE_QUERY_CONFIG);
    if (!s) return "<absent>";
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    std::string path = "<unreadable>";
    if (QueryServiceConfigA(s.get(), reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data()),
                            static_cast<DWORD>(buffer.size()), &needed)) {
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
        path = config->lpBinaryPathName ? config->lpBinaryPathName : "";
        if (config->dwStartType != SERVICE_AUTO_START) path += " <not automatic>";
    }
    return path;
}

// Returns 0 when the service cannot be opened; no SERVICE_* state is 0. A failed status query also
// leaves the zeroed state.
DWORD ServiceState(const char* name)
{
    Scm scm;
    UniqueServiceHandle s = scm.Open(name, SERVICE_QUERY_STATUS);
    if (!s) return 0;
    SERVICE_STATUS status = {};
    QueryServiceStatus(s.get(), &status);
    return status.dwCurrentState;
}

// Reports only whether the request was accepted; WaitServiceState waits for the outcome.
bool StartServiceNamed(const char* name)
{
    Scm scm;
    UniqueServiceHandle s = scm.Open(name, SERVICE_START);
    return s && StartServiceA(s.get(), 0, nullptr) != FALSE;
}

bool StopServiceNamed(const char* name)
{
    Scm scm;
    UniqueServiceHandle s = scm.Open(name, SERVICE_STOP);
    if (!s) return false;
    SERVICE_STATUS status;
    return ControlService(s.get(), SERVICE_CONTROL_STOP, &status) != FALSE;
}

// Polls every 50 ms and checks once more after waitMs is reached.
bool WaitServiceState(const char* name, DWORD state, DWORD waitMs)
{
    for (DWORD waited = 0;; waited += 50) {
        if (ServiceState(name) == state) return true;
        if (waited >= waitMs) return false;
        Sleep(50);
    }
}

DWORD ServiceProcessId(const char* name)
{
    Scm scm;
    UniqueServiceHandle s = scm.Open(name, SERVICE_QUERY_STATUS);
    if (!s) return 0;
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(s.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed))
        return 0;
    return status.dwProcessId;
}

// Loads the product folder's TavroMail.dll and calls the named export as a function with no
// arguments. A missing export gives E_NOTIMPL. UniqueModule frees the library on return.
HRESULT CallProxyDll(const char* exportName)
{
    UniqueModule dll(LoadLibraryA(ProductFile("TavroMail.dll").c_str()));
    if (!dll) return HRESULT_FROM_WIN32(GetLastError());
    auto fn = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(dll.get(), exportName)));
    return fn ? fn() : E_NOTIMPL;
}

namespace {

constexpr char kConfigKey[] = "SOFTWARE\\TavroCom\\Config";

// Creates the settings key under HKEY_LOCAL_MACHINE if it is missing.
bool SetServiceValue(const char* name, DWORD type, const void* data, DWORD size)
{
    UniqueRegKey key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kConfigKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExA(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

}  // namespace

// The result is ignored. RegDeleteKeyA removes only a key without subkeys.
void ResetServiceConfig()
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kConfigKey);
}

bool SetServiceNumber(const char* name, DWORD value)
{
    return SetServiceValue(name, REG_DWORD, &value, sizeof value);
}

bool SetServiceText(const char* name, const std::string& value)
{
    // The size counts the terminating null, as a REG_SZ value stores it.
    return SetServiceValue(name, REG_SZ, value.c_str(), DWORD(value.size() + 1));
}

// Returns the ids of matching processes joined by commas, for example "412,9080". Matching on the
// executable name ignores case. The result is empty when there is none or the snapshot fails.
std::string TavroComProcessIds()
{
    std::string ids;
    UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return ids;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snap.get(), &entry); more;
         more = Process32Next(snap.get(), &entry)) {
        if (lstrcmpiA(entry.szExeFile, "TavroCom.exe") == 0) {
            if (!ids.empty()) ids += ',';
            ids += std::to_string(entry.th32ProcessID);
        }
    }
    return ids;
}

}  // namespace hosttest
