// Change watching of the service's registry key with a quiet period.
#include "ConfigWatcher.h"

#include <cstdio>
#include <cstring>

namespace tavro {

ConfigWatcher::ConfigWatcher(ServiceConfig& config, Hook stopPool, Hook startPool, DWORD quietMs,
                             FailureHook watchFailed)
    : config_(config),
      stopPool_(std::move(stopPool)),
      startPool_(std::move(startPool)),
      quietMs_(quietMs),
      watchFailed_(std::move(watchFailed))
{}

ConfigWatcher::~ConfigWatcher()
{
    Join();
}

bool ConfigWatcher::Start()
{
    if (thread_) return true;
    armed_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!armed_) return false;
    thread_.reset(::CreateThread(nullptr, 0, &ConfigWatcher::ThreadMain, this, 0, nullptr));
    if (!thread_) return false;
    // A change made once Start has returned is never missed: wait until the thread watches
    // the key (or has ended because it cannot).
    HANDLE waits[2] = {armed_.get(), thread_.get()};
    ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    return true;
}

void ConfigWatcher::Join()
{
    if (thread_) {
        ::WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }
}

DWORD WINAPI ConfigWatcher::ThreadMain(void* self)
{
    static_cast<ConfigWatcher*>(self)->Run();
    return 0;
}

void ConfigWatcher::Reload()
{
    if (config_.ReadyEvent) ::ResetEvent(config_.ReadyEvent);
    if (stopPool_) stopPool_();
    config_.Read();
    if (startPool_) startPool_();
    if (config_.ReadyEvent) ::SetEvent(config_.ReadyEvent);
    ::InterlockedIncrement(&reloads_);
}

// Arms the change notification on the open key; when that fails, or when asked to, opens
// the key again (it may have been deleted and made anew) and arms it there. ERROR_SUCCESS,
// or the failure.
LONG ConfigWatcher::Arm(UniqueRegKey& key, HANDLE changed, bool reopen) const
{
    auto notify = [&] {
        return ::RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed,
                                         TRUE);
    };
    if (key && !reopen && notify() == ERROR_SUCCESS) return ERROR_SUCCESS;
    key.reset();
    LONG r = ::RegOpenKeyExA(config_.Root, config_.KeyPath, 0, KEY_READ | KEY_NOTIFY, key.put());
    if (r == ERROR_SUCCESS) r = notify();
    if (r != ERROR_SUCCESS) key.reset();
    return r;
}

// Arms a notification for subkeys of the key's parent made or deleted: the system does not
// always report the deletion of a watched key to its own watch. False when the parent cannot
// be watched (the key is then watched on its own).
bool ConfigWatcher::ArmParent(UniqueRegKey& parent, HANDLE changed) const
{
    if (!parent) {
        char path[sizeof config_.KeyPath];
        snprintf(path, sizeof path, "%s", config_.KeyPath);
        char* slash = strrchr(path, '\\');
        if (!slash) return false;
        *slash = '\0';
        if (::RegOpenKeyExA(config_.Root, path, 0, KEY_NOTIFY, parent.put()) != ERROR_SUCCESS)
            return false;
    }
    if (::RegNotifyChangeKeyValue(parent.get(), FALSE, REG_NOTIFY_CHANGE_NAME, changed, TRUE) ==
        ERROR_SUCCESS)
        return true;
    parent.reset();
    return false;
}

void ConfigWatcher::Run()
{
    UniqueRegKey key, parent;
    UniqueHandle changed(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    UniqueHandle parentChanged(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!changed || !parentChanged || Arm(key, changed.get(), false) != ERROR_SUCCESS) return;
    ArmParent(parent, parentChanged.get());
    ::SetEvent(armed_.get());

    // The stop event (when there is one), the key's changes, the parent's subkeys.
    HANDLE waits[3] = {config_.StopEvent, changed.get(), parentChanged.get()};
    HANDLE* list = config_.StopEvent ? waits : waits + 1;
    const DWORD count = config_.StopEvent ? 3 : 2;
    const DWORD keyChange = WAIT_OBJECT_0 + count - 2;
    const DWORD parentChange = WAIT_OBJECT_0 + count - 1;
    bool armed = true;
    bool pending = false;  // a change waits for the end of its quiet period
    DWORD quietStart = 0;
    auto startQuiet = [&] {
        pending = true;
        quietStart = ::GetTickCount();
    };
    // A failed arm is reported once, then tried again every kRearmRetryMs.
    auto rearm = [&](bool reopen) {
        const LONG r = Arm(key, changed.get(), reopen);
        if (r != ERROR_SUCCESS && armed && watchFailed_) watchFailed_(r);
        armed = r == ERROR_SUCCESS;
    };
    for (;;) {
        DWORD timeout = INFINITE;
        if (pending) {
            const DWORD waited = ::GetTickCount() - quietStart;
            timeout = waited < quietMs_ ? quietMs_ - waited : 0;
        }
        if (!armed && timeout > kRearmRetryMs) timeout = kRearmRetryMs;
        const DWORD r = ::WaitForMultipleObjects(count, list, FALSE, timeout);
        if (config_.StopEvent && r == WAIT_OBJECT_0) break;  // stop event
        if (r == keyChange) {  // a change: re-arm, start the quiet period
            rearm(false);
            startQuiet();
        } else if (r == parentChange) {  // the key may be gone, or made anew: open it again
            ArmParent(parent, parentChanged.get());
            rearm(true);
            startQuiet();
        } else if (r == WAIT_TIMEOUT) {
            if (!armed) {
                rearm(true);
                if (armed) startQuiet();  // edits made while unwatched are read too
            }
            if (pending && ::GetTickCount() - quietStart >= quietMs_) {
                Reload();
                pending = false;
            }
        } else {
            break;
        }
    }
}

}  // namespace tavro
