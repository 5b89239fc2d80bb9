// CServiceModule: command line, mode decision, service main and control handler, and Run.
#include "ServiceModule.h"

#include "CaseCompare.h"
#include "ComSecurity.h"
#include "MessageTable.h"
#include "UniqueHandle.h"
#include "resource.h"

#include <objbase.h>

#include <cstring>

namespace tavro {

// Set by the constructor and cleared by the destructor; the static service entry points are called
// without an object and reach the module through it, so only one module may exist at a time.
CServiceModule* CServiceModule::current_ = nullptr;

namespace {

// One component row: the scan-mail class.
ComponentRow g_components[] = {
    {&CLSID_TavroMailScan, CreateTavroMail, "Tavro (R) Scan Mail Component", "Tavro.ScanMail.1",
     "Tavro.ScanMail", nullptr, 0},
};
// Element count of the table; StartFactories and StopFactories walk exactly this many rows.
const int kComponentCount = sizeof g_components / sizeof g_components[0];

// A SID of the NT authority with one sub-authority, or none when it cannot be made.
UniqueSid NtSid(DWORD rid)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    UniqueSid sid;
    ::AllocateAndInitializeSid(&nt, 1, rid, 0, 0, 0, 0, 0, 0, 0, sid.put());
    return sid;
}

}  // namespace

CommandLineAction ParseCommandLine(const char* line)
{
    // A missing line means Run.
    if (!line) return CommandLineAction::Run;
    static const struct {
        const char* name;
        CommandLineAction action;
    } kOptions[] = {
        {"RegServer", CommandLineAction::RegServer},
        {"RegService", CommandLineAction::RegService},
        {"UnregServer", CommandLineAction::UnregServer},
        {"UnregService", CommandLineAction::UnregServer},
    };
    // Each '-' or '/' starts a candidate; for "x/y -RegService" the first candidate "y
    // -RegService" matches nothing, the next one "RegService" matches and gives RegService. A line
    // where nothing matches means Run.
    for (const char* p = std::strpbrk(line, "-/"); p; p = std::strpbrk(p + 1, "-/")) {
        for (const auto& option : kOptions)
            if (EqualsNoCase(p + 1, option.name)) return option.action;
    }
    return CommandLineAction::Run;
}

WinResult<bool> TokenSaysService()
{
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return LastFailure("OpenProcessToken");
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
    // The first call, with no buffer, only reports the size needed; a size of zero means even that
    // failed.
    if (size == 0) return LastFailure("GetTokenInformation", "TokenGroups");
    const HANDLE heap = ::GetProcessHeap();
    const UniqueHeapBlock buffer(heap, ::HeapAlloc(heap, 0, size));
    if (!buffer) return FailureOf(ERROR_NOT_ENOUGH_MEMORY, "HeapAlloc", "TokenGroups");
    if (!::GetTokenInformation(token.get(), TokenGroups, buffer.get(), size, &size))
        return LastFailure("GetTokenInformation", "TokenGroups");

    const UniqueSid interactive = NtSid(SECURITY_INTERACTIVE_RID);
    const UniqueSid serviceSid = NtSid(SECURITY_SERVICE_RID);
    const TOKEN_GROUPS* groups = static_cast<const TOKEN_GROUPS*>(buffer.get());
    // The first of the two groups met decides, so their order in the token matters.
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        if (interactive && ::EqualSid(groups->Groups[i].Sid, interactive.get())) return false;
        if (serviceSid && ::EqualSid(groups->Groups[i].Sid, serviceSid.get())) return true;
    }
    return true;  // neither present: service
}

CServiceModule::CServiceModule(HINSTANCE instance)
    : instance_(instance), log_(config_), scanning_(config_, log_)
{
    current_ = this;
    char name[256] = {};
    // When the resource string is missing or empty, the name keeps its default "TavroCom" from the
    // header.
    if (::LoadStringA(instance, IDS_SERVICENAME, name, sizeof name) > 0)
        std::strcpy(serviceName_, name);
    status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status_.dwCurrentState = SERVICE_STOPPED;
    status_.dwControlsAccepted = SERVICE_ACCEPT_STOP;

    DWORD n = ::GetModuleFileNameA(nullptr, exePath_, MAX_PATH);
    // GetModuleFileNameA returns MAX_PATH when it truncates, so the terminator goes on the last
    // slot; on failure it returns 0 and the path is empty.
    exePath_[n < MAX_PATH ? n : MAX_PATH - 1] = '\0';
    std::strcpy(programFolder_, exePath_);
    char* slash = std::strrchr(programFolder_, '\\');
    // Cut after the last backslash so the folder keeps its separator: "C:\Tavro\TavroCom.exe"
    // gives "C:\Tavro\", and Main appends the log name to it directly.
    if (slash) slash[1] = '\0';
    config_.SetDefaults(programFolder_);
}

CServiceModule::~CServiceModule()
{
    current_ = nullptr;
}

int CServiceModule::Main(const char* commandLine)
{
    char logPath[MAX_PATH + 16];
    std::strcpy(logPath, programFolder_);
    std::strcat(logPath, "tvcom.log");
    // The log is where every diagnostic goes; without it the exit code is all there is.
    if (!log_.Open(logPath)) return 1;

    // Every registration action uses the same target: the service name, this executable's path and
    // the component table.
    RegistrationTarget target = {serviceName_, exePath_, g_components, kComponentCount};
    switch (ParseCommandLine(commandLine)) {
        case CommandLineAction::RegServer:
            // Registration actions end the process here with the outcome's exit code; nothing is
            // started.
            return FinishRegistration(RegisterServer(target, false), MsgId::RegistrationFails);
        case CommandLineAction::RegService:
            return FinishRegistration(RegisterServer(target, true), MsgId::RegistrationFails);
        case CommandLineAction::UnregServer:
            return FinishRegistration(UnregisterServer(target), MsgId::UnregistrationFails);
        case CommandLineAction::Run: break;
    }

    // The token tells the mode on Windows. Wine gives every process the same token, so a
    // local-server verdict is checked with the dispatcher as well: it connects only when the
    // service control manager started this process, and fails at once otherwise. A token
    // that cannot be read means local server.
    const WinResult<bool> token = TokenSaysService();
    // The dispatcher call below is made either way and alone decides how the process runs; the
    // token only decides whether the service line is logged now.
    const bool tokenService = token.ok() && token.value();
    if (tokenService) {
        log_.Write(MsgId::RunAsService);
        // Lets ServiceMain skip logging the same line a second time.
        loggedServiceMode_ = true;
    }
    char name[256];
    // Copied because the table entry takes a writable name.
    std::strcpy(name, serviceName_);
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMainEntry}, {nullptr, nullptr}};
    // Set before the dispatcher starts, because Run on the service thread reads it to report
    // SERVICE_RUNNING while this call has not yet returned.
    serviceMode_ = true;
    if (!::StartServiceCtrlDispatcherA(table)) {
        serviceMode_ = false;
        log_.Write(MsgId::RunAsLocalServer);
        // Local server: Run takes over this thread and returns once a quit message ends its loop.
        Run();
    }
    log_.Close();
    // status_ is zeroed at construction, so local-server mode exits with 0; in service mode
    // ServiceMain also sets it to 0.
    return static_cast<int>(status_.dwWin32ExitCode);
}

int CServiceModule::FinishRegistration(const RegistrationOutcome& outcome, MsgId failureLine)
{
    // Only a failed step is logged; the exit code comes from outcome.result either way.
    if (!outcome.status.ok()) log_.Write(failureLine, outcome.status.failure().Describe().c_str());
    log_.Close();
    return static_cast<int>(outcome.result);
}

void WINAPI CServiceModule::ServiceMainEntry(DWORD, char**)
{
    // Runs on a thread the dispatcher creates; current_ is the module whose Main started the
    // dispatcher.
    current_->ServiceMain();
}

void WINAPI CServiceModule::HandlerEntry(DWORD control)
{
    current_->Handler(control);
}

void CServiceModule::ServiceMain()
{
    if (!loggedServiceMode_) log_.Write(MsgId::RunAsService);
    status_.dwCurrentState = SERVICE_START_PENDING;
    statusHandle_ = ::RegisterServiceCtrlHandlerA(serviceName_, HandlerEntry);
    // Without a handle no control could reach Handler, so Run is never started.
    if (!statusHandle_) {
        log_.Write(MsgId::HandlerNotInstalled);
        return;
    }
    status_.dwWin32ExitCode = 0;
    status_.dwCheckPoint = 0;
    status_.dwWaitHint = 0;
    SetStatus(SERVICE_START_PENDING);
    // A permission that cannot be rewritten leaves the one registration stored; the service
    // starts either way.
    static_cast<void>(WriteLaunchPermission());
    // Blocks in the message loop until Handler posts the quit message.
    Run();
    // Logged before the stopped report: once it is reported, the dispatcher returns on the
    // main thread, which closes the log and ends the process.
    log_.Write(MsgId::ServiceStopped);
    SetStatus(SERVICE_STOPPED);
}

void CServiceModule::Handler(DWORD control)
{
    switch (control) {
        case SERVICE_CONTROL_STOP:
            // The state is reported first; then the quit message ends Run's loop on the thread
            // recorded in mainThreadId_.
            SetStatus(SERVICE_STOP_PENDING);
            ::PostThreadMessageA(mainThreadId_, WM_QUIT, 0, 0);
            break;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
        case SERVICE_CONTROL_INTERROGATE:
        // Accepted and ignored; only stop is listed in dwControlsAccepted.
        case SERVICE_CONTROL_SHUTDOWN: break;
        default: log_.Write(MsgId::BadServiceRequest);
    }
}

void CServiceModule::SetStatus(DWORD state)
{
    status_.dwCurrentState = state;
    // In local-server mode there is no handle, so the state is only stored.
    if (statusHandle_) ::SetServiceStatus(statusHandle_, &status_);
}

void CServiceModule::LogError(HRESULT code)
{
    char* text = nullptr;
    ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // Holds the text FormatMessageA allocated for the rest of the function.
    const UniqueLocalMemory owner(text);
    // A code with no system text logs an empty description followed by a line break.
    log_.Write(MsgId::ErrorCode, static_cast<unsigned>(code), text ? text : "\n");
}

bool CServiceModule::StartFactories()
{
    for (int i = 0; i < kComponentCount; ++i) {
        ComponentRow& row = g_components[i];
        CFactory* factory = new (std::nothrow) CFactory(&row, scanning_.Environment());
        if (!factory) {
            log_.Write(MsgId::StartFactoriesFails);
            LogError(E_OUTOFMEMORY);
            return false;
        }
        HRESULT hr = ::CoRegisterClassObject(*row.clsid, factory, CLSCTX_LOCAL_SERVER,
                                             REGCLS_MULTIPLEUSE, &row.cookie);
        // The factory is released here because the row never took it; rows registered earlier keep
        // their cookie and object, and Run's StopFactories call undoes them.
        if (FAILED(hr)) {
            factory->Release();
            log_.Write(MsgId::StartFactoriesFails);
            LogError(hr);
            return false;
        }
        // Stored only after registration succeeds, so StopFactories releases exactly the factories
        // the rows hold.
        row.classObject = factory;
    }
    return true;
}

void CServiceModule::StopFactories()
{
    for (int i = 0; i < kComponentCount; ++i) {
        ComponentRow& row = g_components[i];
        // Revoked before release, and both fields zeroed, so a second call does nothing.
        if (row.cookie) ::CoRevokeClassObject(row.cookie);
        row.cookie = 0;
        if (row.classObject) row.classObject->Release();
        row.classObject = nullptr;
    }
}

void CServiceModule::Run()
{
    // Handler posts the quit message to this thread.
    mainThreadId_ = ::GetCurrentThreadId();
    // Create the thread's message queue now, so that a quit message posted while the class
    // factories or the engine pool are still starting is kept for the loop below.
    MSG peek;
    ::PeekMessageA(&peek, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // Teardown mirrors this order: each failure below undoes only what was set up before it.
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        log_.Write(MsgId::CoInitializeExFails);
        LogError(hr);
        return;
    }
    hr = InitializeLocalComSecurity();
    if (FAILED(hr)) {
        log_.Write(MsgId::CoInitializeSecurityFails);
        LogError(hr);
        ::CoUninitialize();
        return;
    }
    if (!StartFactories()) {
        StopFactories();
        ::CoUninitialize();
        return;
    }
    log_.Write(MsgId::ServiceStarted);
    // Only a service has a status to report.
    if (serviceMode_) SetStatus(SERVICE_RUNNING);

    // The scanning side starts only after the class factories are registered, and it is stopped
    // before they are revoked.
    scanning_.Start(programFolder_);

    // GetMessageA returns 0 for WM_QUIT and -1 on error, and both end the loop.
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);

    scanning_.Stop();
    StopFactories();
    ::CoUninitialize();
}

}  // namespace tavro
