// Helpers for driving the installed TavroCom.exe from a test: its folder, running it with a
// command line, reading its log and the registry, and the service control manager.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace hosttest {

// "<test folder>\product\" holding TavroCom.exe, TavroMail.dll, tavro32.dll and the bases.
std::string ProductFolder();
std::string ProductFile(const char* name);

// Runs TavroCom.exe with a command line and waits for it; returns the exit code, or
// STILL_ACTIVE when it did not end within the time (it is then left running, held by
// *process, with its main thread's id in *mainThread).
DWORD RunTavroCom(const std::string& arguments, DWORD waitMs,
                  tavro::UniqueHandle* process = nullptr, DWORD* mainThread = nullptr);

// One run of TavroCom.exe to its end, with what it wrote to its log meanwhile, printed when a
// check on it fails: a failed start (the start's own error) reads apart from an exit code.
struct TavroComRun {
    DWORD exitCode = STILL_ACTIVE;
    DWORD startError = ERROR_SUCCESS;  // GetLastError of CreateProcessA when it did not start
    std::string logged;                // the log lines written during the run
    bool Succeeded() const { return startError == ERROR_SUCCESS && exitCode == 0; }
};
TavroComRun RunTavroComLogged(const std::string& arguments, DWORD waitMs);
std::ostream& operator<<(std::ostream& out, const TavroComRun& run);

std::string ReadLog();
// Waits until the log holds a text (counting only occurrences after `from` bytes).
bool WaitForLog(const std::string& text, size_t from, DWORD waitMs);

// Default value or a named string value of a key under HKEY_CLASSES_ROOT; "<absent>" if none.
std::string ClassesValue(const std::string& key, const char* name = nullptr);
bool ClassesKeyExists(const std::string& key);
// The bytes of a named binary value of a key under HKEY_CLASSES_ROOT; empty if none.
std::vector<BYTE> ClassesBinary(const std::string& key, const char* name);

bool ServiceExists(const char* name);
std::string ServiceBinaryPath(const char* name);
DWORD ServiceState(const char* name);
bool StartServiceNamed(const char* name);
bool StopServiceNamed(const char* name);
bool WaitServiceState(const char* name, DWORD state, DWORD waitMs);
// The process id the service control manager has for a running service; 0 if none.
DWORD ServiceProcessId(const char* name);

// Registers or unregisters TavroMail.dll of the product folder.
HRESULT CallProxyDll(const char* exportName);

// Removes the service's settings key, so that the service starts from its defaults.
void ResetServiceConfig();
// Writes one setting of the service (a number or a text) in its settings key.
bool SetServiceNumber(const char* name, DWORD value);
bool SetServiceText(const char* name, const std::string& value);

// Ids of running processes whose image is TavroCom.exe.
std::string TavroComProcessIds();

}  // namespace hosttest
