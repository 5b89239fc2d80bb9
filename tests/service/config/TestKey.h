// A registry key of the test's own under HKEY_LOCAL_MACHINE, deleted when the test ends, and
// small helpers to set and read values in it. Keys are named by process id and a stamp unique
// to the key, so a key left by a test process that died is never taken for a new one; such
// leftovers are removed when a test process makes its first key.
#pragma once

#include "ServiceConfig.h"
#include "Locks.h"
#include "UniqueHandle.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavro::test {

class TestKey {
public:
    static constexpr const char* kRoot = "SOFTWARE\\TavroTest";

    TestKey()
    {
        static long counter = 0;
        const long n = ::InterlockedIncrement(&counter);
        if (n == 1) RemoveLeftovers();
        LARGE_INTEGER stamp = {};
        ::QueryPerformanceCounter(&stamp);
        snprintf(path_, sizeof path_, "%s\\%lu-%llx-%ld\\Config", kRoot, ::GetCurrentProcessId(),
                 static_cast<unsigned long long>(stamp.QuadPart), n);
    }
    ~TestKey()
    {
        std::string parent(path_);
        parent.resize(parent.rfind('\\'));
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, parent.c_str());
        ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, parent.c_str());
    }
    const char* path() const { return path_; }
    void Point(ServiceConfig& c) const
    {
        c.Root = HKEY_LOCAL_MACHINE;
        snprintf(c.KeyPath, sizeof c.KeyPath, "%s", path_);
    }
    UniqueRegKey Create() const
    {
        UniqueRegKey k;
        ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          k.put(), nullptr);
        return k;
    }
    void SetDword(const char* name, DWORD v) const
    {
        auto k = Create();
        ::RegSetValueExA(k.get(), name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
    }
    void SetString(const char* name, const std::string& v) const
    {
        auto k = Create();
        ::RegSetValueExA(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                         static_cast<DWORD>(v.size() + 1));
    }
    void Delete(const char* name) const
    {
        auto k = Create();
        ::RegDeleteValueA(k.get(), name);
    }
    // Type of a value, or 0 when absent; fills dword or text.
    DWORD Query(const char* name, DWORD* dword, std::string* text) const
    {
        auto k = Create();
        BYTE buf[1024] = {};
        DWORD type = 0, size = sizeof buf - 1;
        if (::RegQueryValueExA(k.get(), name, nullptr, &type, buf, &size) != ERROR_SUCCESS)
            return 0;
        if (dword && type == REG_DWORD) memcpy(dword, buf, 4);
        if (text && type == REG_SZ) *text = reinterpret_cast<char*>(buf);
        return type;
    }
    DWORD ValueCount() const
    {
        auto k = Create();
        DWORD n = 0;
        ::RegQueryInfoKeyA(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n,
                           nullptr, nullptr, nullptr, nullptr);
        return n;
    }

    // Deletes the keys of test processes that are no longer running.
    static void RemoveLeftovers()
    {
        UniqueRegKey root;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, root.put()) != ERROR_SUCCESS)
            return;
        std::vector<std::string> dead;
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = sizeof name;
            if (::RegEnumKeyExA(root.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            const DWORD pid = strtoul(name, nullptr, 10);
            UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
            const bool running = process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
            if (!running) dead.push_back(std::string(kRoot) + "\\" + name);
        }
        for (const std::string& key : dead) {
            ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
            ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
        }
    }

private:
    char path_[200];
};

}  // namespace tavro::test
