// The configuration watcher: a thread that waits for value changes of the service's
// registry key and, once 5000 ms pass without a further change, reloads the settings with
// the scanning side stopped (ready event cleared, pool shut down, values read, pool
// started, ready event set).
#pragma once

#include "ServiceConfig.h"
#include "Locks.h"
#include "UniqueHandle.h"

#include <functional>

namespace tavro {

class ConfigWatcher {
public:
    using Hook = std::function<void()>;

    // stopPool/startPool shut the engine pool down and start it again with its preloading.
    ConfigWatcher(ServiceConfig& config, Hook stopPool, Hook startPool, DWORD quietMs = 5000);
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

    ServiceConfig& config_;
    Hook stopPool_;
    Hook startPool_;
    DWORD quietMs_;
    UniqueHandle armed_;  // set once the thread watches the key
    UniqueHandle thread_;
    volatile long reloads_ = 0;
};

}  // namespace tavro
