// The scanning side of the service process: ready and stop events, program and temporary
// folders, configuration with write-back and its watcher (whose reloads load a new engine
// generation beside the one in use), and the engine pool with preloading. Started after the class factories are registered, stopped before they are
// revoked.
#pragma once

#include <memory>

#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "TavroMail.h"
#include "UniqueHandle.h"

namespace tavro {

class ConfigWatcher;
class EnginePool;

class ScanningSide {
public:
    ScanningSide(ServiceConfig& config, ServiceLog& log);
    ~ScanningSide();
    ScanningSide(const ScanningSide&) = delete;
    ScanningSide& operator=(const ScanningSide&) = delete;

    // Returns false when the pool could not be initialised (logged; scans then fail).
    bool Start(const char* programFolder);
    // In this order: new calls are refused, the stop event is set (scans in flight end, the
    // configuration watcher ends after a reload it is in), the calls in flight are waited
    // for, and the pool is shut down, once.
    void Stop();

    // What the scan-mail objects of this process work with.
    ScanEnvironment* Environment() { return &env_; }

private:
    ServiceConfig& config_;
    ServiceLog& log_;
    // The ready and stop events; the configuration lends them to the scanning core while the
    // side runs.
    UniqueHandle ready_;
    UniqueHandle stop_;
    std::unique_ptr<EnginePool> pool_;
    std::unique_ptr<ConfigWatcher> watcher_;
    CallGate gate_;
    ScanEnvironment env_ = {};
    bool started_ = false;
};

}  // namespace tavro
