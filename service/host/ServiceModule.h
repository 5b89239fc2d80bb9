// CServiceModule: the TavroCom process. Registers and unregisters itself from its command
// line, decides between running as the Windows service "TavroCom" and as a COM local server,
// and in both hosts the scan-mail class in the multithreaded apartment until told to stop.
#pragma once

#include <windows.h>

#include "Registration.h"
#include "ScanningSide.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "WinResult.h"

namespace tavro {

enum class CommandLineAction { Run, RegServer, RegService, UnregServer };

// The first "-" or "/" is searched and the whole rest of the line compared, ignoring case,
// with the option names; when none matches the search goes on from there.
CommandLineAction ParseCommandLine(const char* commandLine);

// Token walk: service mode when the service group (S-1-5-6) comes before the interactive
// group (S-1-5-4) or neither is present; local server when interactive comes first. A token
// that cannot be read gives the failure, which the caller takes as local server.
WinResult<bool> TokenSaysService();

class CServiceModule {
public:
    explicit CServiceModule(HINSTANCE instance);
    ~CServiceModule();
    CServiceModule(const CServiceModule&) = delete;
    CServiceModule& operator=(const CServiceModule&) = delete;

    // The whole program: returns the process exit code.
    int Main(const char* commandLine);

private:
    static void WINAPI ServiceMainEntry(DWORD argc, char** argv);
    static void WINAPI HandlerEntry(DWORD control);
    void ServiceMain();
    void Handler(DWORD control);
    void SetStatus(DWORD state);
    void Run();
    bool StartFactories();
    void StopFactories();
    void LogError(HRESULT code);
    // Logs the failed step of a registration (failureLine), closes the log and returns the
    // exit code.
    int FinishRegistration(const RegistrationOutcome& outcome, MsgId failureLine);

    HINSTANCE instance_;
    char serviceName_[256] = "TavroCom";
    char exePath_[MAX_PATH] = {};
    char programFolder_[MAX_PATH] = {};
    DWORD mainThreadId_ = 0;
    bool serviceMode_ = false;
    bool loggedServiceMode_ = false;
    SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
    SERVICE_STATUS status_ = {};
    ServiceConfig config_;
    ServiceLog log_;
    ScanningSide scanning_;

    static CServiceModule* current_;
};

}  // namespace tavro
