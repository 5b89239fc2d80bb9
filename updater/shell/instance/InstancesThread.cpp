// The single-instance watcher: presence test, named objects, and the show-window service.
#include "InstancesThread.h"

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

// Contract: true when the presence pipe of another instance exists (a wait for it succeeds).
bool CInstancesThread::AnotherInstanceRuns() const
{
    return ::WaitNamedPipeA(setup_.names.pipe.c_str(), NMPWAIT_USE_DEFAULT_WAIT) != FALSE;
}

// Contract: the pipe, then the running, reboot and show events, each only when the previous
// one was made; the first failure is kept and nothing after it is created.
void CInstancesThread::CreateObjects()
{
    auto pipeSecurity = NamedObjectSecurity::Make(NamedObjectKind::kPipe, setup_.win9x);
    if (!pipeSecurity) {
        creationFailure_ = pipeSecurity.failure();
        return;
    }
    pipe_.reset(::CreateNamedPipeA(
        setup_.names.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, kPresencePipeBufferBytes,
        kPresencePipeBufferBytes, kPresencePipeTimeoutMs, pipeSecurity.value().attributes()));
    if (!pipe_) {
        creationFailure_ = tavro::LastFailure("CreateNamedPipeA", setup_.names.pipe);
        return;
    }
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

void CInstancesThread::Run()
{
    for (;;) {
        const DWORD waited = ::WaitForSingleObject(showEvent_.get(), INFINITE);
        {
            tavro::ScopedLock<tavro::CriticalSection> hold(lock_);
            if (stop_) return;
        }
        if (waited != WAIT_OBJECT_0) return;
        ::ResetEvent(showEvent_.get());
        if (!IsRebootPending() && !setup_.stealth) ShowMainWindow();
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
