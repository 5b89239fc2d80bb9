// Helpers for driving the installed TavroCom.exe from a test: its folder, running it with a
// command line, reading its log and the registry, and the service control manager.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>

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

// Ids of running processes whose image is TavroCom.exe.
std::string TavroComProcessIds();

}  // namespace hosttest
