// Change watching of the service's registry key with a quiet period.
#include "ConfigWatcher.h"

namespace tavro {

ConfigWatcher::ConfigWatcher(ServiceConfig& config, Hook stopPool, Hook startPool, DWORD quietMs)
    : config_(config),
      stopPool_(std::move(stopPool)),
      startPool_(std::move(startPool)),
      quietMs_(quietMs)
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

void ConfigWatcher::Run()
{
    UniqueRegKey key;
    if (::RegOpenKeyExA(config_.Root, config_.KeyPath, 0, KEY_READ | KEY_NOTIFY, key.put()) !=
        ERROR_SUCCESS)
        return;
    UniqueHandle changed(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!changed) return;
    auto arm = [&] {
        return ::RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET,
                                         changed.get(), TRUE) == ERROR_SUCCESS;
    };
    if (!arm()) return;
    ::SetEvent(armed_.get());

    HANDLE waits[2] = {config_.StopEvent, changed.get()};
    DWORD count = config_.StopEvent ? 2 : 1;
    HANDLE* list = config_.StopEvent ? waits : waits + 1;
    DWORD timeout = INFINITE;
    for (;;) {
        DWORD r = ::WaitForMultipleObjects(count, list, FALSE, timeout);
        if (count == 2 && r == WAIT_OBJECT_0) break;  // stop event
        if (r == WAIT_OBJECT_0 + count - 1) {         // a change: re-arm, start the quiet period
            arm();
            timeout = quietMs_;
        } else if (r == WAIT_TIMEOUT) {
            Reload();
            timeout = INFINITE;
        } else {
            break;
        }
    }
}

}  // namespace tavro
