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
    env_.gate = &gate_;
}

ScanningSide::~ScanningSide()
{
    Stop();
}

bool ScanningSide::Start(const char* programFolder)
{
    ready_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    stop_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    config_.ReadyEvent = ready_.get();
    config_.StopEvent = stop_.get();
    config_.LoadInitial(programFolder);  // defaults, folders, read, write back when incomplete

    pool_.reset(new EnginePool(config_, log_, ScanEngineHost()));
    env_.pool = pool_.get();
    EnginePool* pool = pool_.get();
    ServiceLog* log = &log_;
    // A configuration reload loads a generation from the new settings beside the one in use
    // and keeps that one when the new one does not load; flag-file reloads wait meanwhile.
    watcher_.reset(new ConfigWatcher(
        config_, [pool] { pool->HoldReloads(); }, [pool] { pool->Reconfigure(); }, 5000,
        [log](LONG error) { log->Write(MsgId::ConfigWatchFails, static_cast<unsigned>(error)); }));
    watcher_->Start();
    gate_.Open();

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
    gate_.Close();
    ::SetEvent(config_.StopEvent);
    watcher_->Join();
    watcher_.reset();
    gate_.WaitIdle();
    pool_->Shutdown();
    env_.pool = nullptr;
    pool_.reset();
    config_.StopEvent = nullptr;
    stop_.reset();
    config_.ReadyEvent = nullptr;
    ready_.reset();
}

}  // namespace tavro
