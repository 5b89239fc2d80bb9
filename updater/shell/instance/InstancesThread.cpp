// The single-instance watcher: presence test, named objects, and the show-window service.
#include "InstancesThread.h"

#include "AccessControl.h"
#include "NamedObjectSecurity.h"
#include "ProcessObjects.h"

namespace tvinstance {

CInstancesThread::CInstancesThread(const InstanceSetup& setup, bool& anotherRunning) : setup_(setup)
{
    anotherRunning = false;
    // A running first instance's event, if any; the rights every user has on it.
    runningEvent_.reset(::OpenEventA(kOpenEventAccess, FALSE, setup_.names.runningEvent.c_str()));
    if (AnotherInstanceRuns()) {
        runningEvent_.reset();
        isSecond_ = 1;
        anotherRunning = true;
        if (!setup_.stealth && !setup_.autoStart && setup_.reportAlreadyRunning)
            setup_.reportAlreadyRunning();
        return;
    }
    CreateObjects();
    if (auto started = Start(); !started && !creationFailure_) creationFailure_ = started.failure();
}

CInstancesThread::~CInstancesThread()
{
    if (handle() != nullptr && !Wait(0)) {
        Stop();
        Wait();
    }
}

bool ServerMayBeUpdater(DWORD processId)
{
    auto own = tavro::CurrentUserSid();
    auto server = tavro::ProcessUserSid(processId);
    if (!own || !server) return false;
    if (tavro::IsTrustedServerAccount(server.value(), own.value())) return true;
    auto admin = tavro::ProcessHasEnabledGroup(processId, tavro::account::kAdministratorsSid);
    return admin && admin.value();
}

// Contract: true when the presence pipe exists (a wait for it succeeds) and a process that
// may be an updater serves it. A pipe served by any other account is kept as squattedPipe_
// and does not count: this start goes on (without a pipe of its own).
bool CInstancesThread::AnotherInstanceRuns()
{
    if (!::WaitNamedPipeA(setup_.names.pipe.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) return false;
    auto server = tavro::NamedPipeServerProcessId(setup_.names.pipe);
    // Busy answering another start: an updater's pipe listens again at once.
    for (DWORD waited = 0;
         !server && server.failure().error == ERROR_PIPE_BUSY && waited < kPresencePipeTimeoutMs;
         waited += kPresenceRetryMs) {
        ::Sleep(kPresenceRetryMs);
        server = tavro::NamedPipeServerProcessId(setup_.names.pipe);
    }
    if (!server) {
        squattedPipe_ = server.failure();
        return false;
    }
    const auto& trusted = setup_.trustedServer ? setup_.trustedServer : ServerMayBeUpdater;
    if (trusted(server.value())) return true;
    squattedPipe_ = tavro::FailureOf(
        ERROR_ACCESS_DENIED, "presence pipe served by process " + std::to_string(server.value()),
        setup_.names.pipe);
    return false;
}

// Contract: the presence pipe (first instance only, overlapped for the watcher's answers);
// a failure is kept in creationFailure_.
void CInstancesThread::CreatePresencePipe()
{
    auto pipeSecurity = NamedObjectSecurity::Make(NamedObjectKind::kPipe, setup_.win9x);
    if (!pipeSecurity) {
        creationFailure_ = pipeSecurity.failure();
        return;
    }
    pipe_.reset(::CreateNamedPipeA(
        setup_.names.pipe.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, kPresencePipeBufferBytes,
        kPresencePipeBufferBytes, kPresencePipeTimeoutMs, pipeSecurity.value().attributes()));
    if (!pipe_) creationFailure_ = tavro::LastFailure("CreateNamedPipeA", setup_.names.pipe);
}

// Contract: the pipe (unless another account squats its name: this start then goes on
// without it), then the running, reboot and show events, each only when the previous one
// was made; the first failure is kept and nothing after it is created.
void CInstancesThread::CreateObjects()
{
    if (!squattedPipe_) CreatePresencePipe();
    if (creationFailure_) return;
    tavro::UniqueHandle* events[] = {&runningEvent_, &rebootEvent_, &showEvent_};
    const std::string* names[] = {&setup_.names.runningEvent, &setup_.names.rebootEvent,
                                  &setup_.names.showEvent};
    for (int i = 0; i < 3; ++i) {
        auto event = CreateOrOpenSharedEvent(*names[i], setup_.win9x);
        if (!event) {
            events[i]->reset();
            creationFailure_ = event.failure();
            return;
        }
        *events[i] = std::move(event.value());
    }
}

void CInstancesThread::SetMainWindow(HWND window)
{
    tavro::ScopedLock<tavro::CriticalSection> hold(lock_);
    mainWindow_ = window;
}

void CInstancesThread::SetUpdateRunning(bool running)
{
    tavro::ScopedLock<tavro::CriticalSection> hold(lock_);
    if (!runningEvent_) return;
    if (running)
        ::SetEvent(runningEvent_.get());
    else
        ::ResetEvent(runningEvent_.get());
}

bool CInstancesThread::IsRebootPending()
{
    return rebootEvent_ && ::WaitForSingleObject(rebootEvent_.get(), 0) == WAIT_OBJECT_0;
}

void CInstancesThread::SignalRebootPending()
{
    if (rebootEvent_) ::SetEvent(rebootEvent_.get());
}

void CInstancesThread::Stop()
{
    stop_ = 1;
    if (showEvent_) ::SetEvent(showEvent_.get());
}

// Contract: the presence pipe's instance listens again: a client that connected (another
// start asking who serves the pipe), or connected and left already, is let go. True while a
// listen is pending (its end signals listen.hEvent).
bool CInstancesThread::AnswerPresenceQueries(OVERLAPPED& listen)
{
    for (;;) {
        ::ResetEvent(listen.hEvent);
        if (::ConnectNamedPipe(pipe_.get(), &listen)) {
            ::DisconnectNamedPipe(pipe_.get());
            continue;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
            ::DisconnectNamedPipe(pipe_.get());
            continue;
        }
        return error == ERROR_IO_PENDING;  // otherwise no more queries are answered
    }
}

void CInstancesThread::Run()
{
    connected_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const bool listening = pipe_ && connected_;
    OVERLAPPED listen = {};  // lives until the last listen has ended
    listen.hEvent = connected_.get();
    bool pending = listening && AnswerPresenceQueries(listen);
    for (;;) {
        HANDLE waits[2] = {showEvent_.get(), connected_.get()};
        const DWORD waited = ::WaitForMultipleObjects(pending ? 2 : 1, waits, FALSE, INFINITE);
        {
            tavro::ScopedLock<tavro::CriticalSection> hold(lock_);
            if (stop_) break;
        }
        if (waited == WAIT_OBJECT_0 + 1) {
            ::DisconnectNamedPipe(pipe_.get());
            pending = AnswerPresenceQueries(listen);
            continue;
        }
        if (waited != WAIT_OBJECT_0) break;
        ::ResetEvent(showEvent_.get());
        if (!IsRebootPending() && !setup_.stealth) ShowMainWindow();
    }
    // A listen still pending on the pipe ends before its event goes.
    if (pending && ::CancelIo(pipe_.get())) {
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe_.get(), &listen, &ignored, TRUE);
    }
}

// Contract: posts (never sends) the show command, so that a main thread busy or waiting for
// this watcher cannot block it.
void CInstancesThread::ShowMainWindow()
{
    tavro::ScopedLock<tavro::CriticalSection> hold(lock_);
    if (mainWindow_ != nullptr)
        ::PostMessageA(mainWindow_, WM_COMMAND, MAKEWPARAM(kShowMainWindowCommand, 0), 0);
}

}  // namespace tvinstance
