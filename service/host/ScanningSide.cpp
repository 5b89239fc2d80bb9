// Start and stop of the scanning side.
#include "ScanningSide.h"

#include "ConfigWatcher.h"
#include "EnginePool.h"
#include "HostServices.h"

#include <cstring>

namespace tavro {

ScanningSide::ScanningSide(ServiceConfig& config, ServiceLog& log) : config_(config), log_(log)
{
    env_.config = &config_;
    env_.log = &log_;
}

ScanningSide::~ScanningSide()
{
    Stop();
}

bool ScanningSide::Start(const char* programFolder)
{
    config_.ReadyEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    config_.StopEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    config_.LoadInitial(programFolder);  // defaults, folders, read, write back when incomplete

    pool_.reset(new EnginePool(config_, log_, ScanEngineHost()));
    env_.pool = pool_.get();
    EnginePool* pool = pool_.get();
    watcher_.reset(new ConfigWatcher(
        config_, [pool] { pool->Shutdown(); }, [pool] { pool->Initialise(true); }));
    watcher_->Start();

    bool ok = pool_->Initialise(true);
    ::SetEvent(config_.ReadyEvent);
    if (!ok) log_.Write(MsgId::ScanInitFailed);
    started_ = true;
    return ok;
}

void ScanningSide::Stop()
{
    if (!started_) return;
    started_ = false;
    pool_->Shutdown();
    ::SetEvent(config_.StopEvent);
    watcher_->Join();
    ::Sleep(50);
    watcher_.reset();
    env_.pool = nullptr;
    pool_.reset();
    ::CloseHandle(config_.StopEvent);
    config_.StopEvent = nullptr;
    ::CloseHandle(config_.ReadyEvent);
    config_.ReadyEvent = nullptr;
}

}  // namespace tavro
