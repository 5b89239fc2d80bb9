// The configuration watcher: a thread that waits for value changes of the service's
// registry key and, once 5000 ms pass without a further change, reloads the settings with
// the scanning side stopped (ready event cleared, pool shut down, values read, pool
// started, ready event set). The key's parent is watched for subkeys made or deleted, so a
// deleted key is noticed. When the change notification cannot be armed again (the key was
// deleted, for instance) the failure is reported and the key opened and watched again every
// second until that works; a reload then follows, for edits made meanwhile.
#pragma once

#include "ServiceConfig.h"
#include "Locks.h"
#include "UniqueHandle.h"

#include <functional>

namespace tavro {

class ConfigWatcher {
public:
    using Hook = std::function<void()>;
    using FailureHook = std::function<void(LONG error)>;

    static constexpr DWORD kRearmRetryMs = 1000;  // between attempts to watch the key again

    // stopPool runs before the values are read, startPool after (the service's pool holds its
    // flag-file reloads, then loads the new settings' engine and bases beside the ones in use);
    // watchFailed hears of a notification that could not be armed again (the system error).
    ConfigWatcher(ServiceConfig& config, Hook stopPool, Hook startPool, DWORD quietMs = 5000,
                  FailureHook watchFailed = nullptr);
    ~ConfigWatcher();  // waits for the thread; the owner signals the stop event first
    ConfigWatcher(const ConfigWatcher&) = delete;
    ConfigWatcher& operator=(const ConfigWatcher&) = delete;

    // Starts the thread and returns once it watches the key; the thread ends by itself when
    // the key cannot be opened.
    bool Start();
    // Waits for the thread to end (after the config's stop event was signalled).
    void Join();
    // Number of completed reloads.
    long Reloads() const { return reloads_; }

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    void Reload();
    LONG Arm(UniqueRegKey& key, HANDLE changed, bool reopen) const;
    bool ArmParent(UniqueRegKey& parent, HANDLE changed) const;

    ServiceConfig& config_;
    Hook stopPool_;
    Hook startPool_;
    DWORD quietMs_;
    FailureHook watchFailed_;
    UniqueHandle armed_;  // set once the thread watches the key
    UniqueHandle thread_;
    volatile long reloads_ = 0;
};

}  // namespace tavro
