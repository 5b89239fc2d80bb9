// The thread of an engine slot.
#include "SlotThread.h"

namespace tavro {

bool SlotThread::Start()
{
    if (thread_) return true;
    go_.reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!go_) return false;
    thread_.reset(::CreateThread(nullptr, 0, &SlotThread::Main, this, 0, nullptr));
    return static_cast<bool>(thread_);
}

void SlotThread::Post(Job job, void* arg)
{
    job_ = job;
    arg_ = arg;
    ::SetEvent(go_.get());  // a full barrier: the thread reads the job after its wait returns
}

SlotThread::~SlotThread()
{
    if (!thread_) return;
    ::InterlockedExchange(&quit_, 1);
    ::SetEvent(go_.get());
    ::WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI SlotThread::Main(void* p)
{
    auto* self = static_cast<SlotThread*>(p);
    for (;;) {
        if (::WaitForSingleObject(self->go_.get(), INFINITE) != WAIT_OBJECT_0) return 1;
        if (self->quit_) return 0;
        Job job = self->job_;
        void* arg = self->arg_;
        if (job) job(arg);
    }
}

}  // namespace tavro
