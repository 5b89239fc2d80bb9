// Test helpers around the installed TavroCom.exe.
#include "ServiceFixture.h"

#include <tlhelp32.h>

#include <cstdio>
#include <vector>

namespace hosttest {

std::string ProductFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + "product\\";
}

std::string ProductFile(const char* name)
{
    return ProductFolder() + name;
}

DWORD RunTavroCom(const std::string& arguments, DWORD waitMs, HANDLE* processOut, DWORD* mainThread)
{
    std::string exe = ProductFile("TavroCom.exe");
    std::string line = "\"" + exe + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        ProductFolder().c_str(), &si, &pi))
        return static_cast<DWORD>(-1);
    CloseHandle(pi.hThread);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    if (code == STILL_ACTIVE && processOut) {
        *processOut = pi.hProcess;
        if (mainThread) *mainThread = pi.dwThreadId;
    } else {
        CloseHandle(pi.hProcess);
    }
    return code;
}

std::string ReadLog()
{
    std::string text;
    FILE* f = std::fopen(ProductFile("tvcom.log").c_str(), "rb");
    if (!f) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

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

std::string ClassesValue(const std::string& key, const char* name)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<absent>";
    char value[1024] = {};
    DWORD size = sizeof value - 1, type = 0;
    LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return "<absent>";
    if (type != REG_SZ) return "<binary:" + std::to_string(size) + ">";
    return value;
}

bool ClassesKeyExists(const std::string& key)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

namespace {

class Scm {
public:
    Scm() : scm_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
    ~Scm()
    {
        if (scm_) CloseServiceHandle(scm_);
    }
    SC_HANDLE Open(const char* name, DWORD access) const
    {
        return scm_ ? OpenServiceA(scm_, name, access) : nullptr;
    }

private:
    SC_HANDLE scm_;
};

}  // namespace

bool ServiceExists(const char* name)
{
    Scm scm;
    SC_HANDLE s = scm.Open(name, SERVICE_QUERY_STATUS);
    if (!s) return false;
    CloseServiceHandle(s);
    return true;
}

std::string ServiceBinaryPath(const char* name)
{
    Scm scm;
    SC_HANDLE s = scm.Open(name, SERVICE_QUERY_CONFIG);
    if (!s) return "<absent>";
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    std::string path = "<unreadable>";
    if (QueryServiceConfigA(s, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data()),
                            static_cast<DWORD>(buffer.size()), &needed)) {
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
        path = config->lpBinaryPathName ? config->lpBinaryPathName : "";
        if (config->dwStartType != SERVICE_AUTO_START) path += " <not automatic>";
    }
    CloseServiceHandle(s);
    return path;
}

DWORD ServiceState(const char* name)
{
    Scm scm;
    SC_HANDLE s = scm.Open(name, SERVICE_QUERY_STATUS);
    if (!s) return 0;
    SERVICE_STATUS status = {};
    QueryServiceStatus(s, &status);
    CloseServiceHandle(s);
    return status.dwCurrentState;
}

bool StartServiceNamed(const char* name)
{
    Scm scm;
    SC_HANDLE s = scm.Open(name, SERVICE_START);
    if (!s) return false;
    BOOL ok = StartServiceA(s, 0, nullptr);
    CloseServiceHandle(s);
    return ok != FALSE;
}

bool StopServiceNamed(const char* name)
{
    Scm scm;
    SC_HANDLE s = scm.Open(name, SERVICE_STOP);
    if (!s) return false;
    SERVICE_STATUS status;
    BOOL ok = ControlService(s, SERVICE_CONTROL_STOP, &status);
    CloseServiceHandle(s);
    return ok != FALSE;
}

bool WaitServiceState(const char* name, DWORD state, DWORD waitMs)
{
    for (DWORD waited = 0;; waited += 50) {
        if (ServiceState(name) == state) return true;
        if (waited >= waitMs) return false;
        Sleep(50);
    }
}

HRESULT CallProxyDll(const char* exportName)
{
    HMODULE dll = LoadLibraryA(ProductFile("TavroMail.dll").c_str());
    if (!dll) return HRESULT_FROM_WIN32(GetLastError());
    auto fn = reinterpret_cast<HRESULT(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(dll, exportName)));
    HRESULT hr = fn ? fn() : E_NOTIMPL;
    FreeLibrary(dll);
    return hr;
}

void ResetServiceConfig()
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroCom\\Config");
}

std::string TavroComProcessIds()
{
    std::string ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snap, &entry); more; more = Process32Next(snap, &entry)) {
        if (lstrcmpiA(entry.szExeFile, "TavroCom.exe") == 0) {
            if (!ids.empty()) ids += ',';
            ids += std::to_string(entry.th32ProcessID);
        }
    }
    CloseHandle(snap);
    return ids;
}

}  // namespace hosttest
