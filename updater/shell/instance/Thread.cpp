// The thread of a CThread.
#include "Thread.h"

namespace tvinstance {

tavro::WinStatus CThread::Start()
{
    // The thread receives this as its parameter, so the object must outlive the thread; call Wait
    // before destroying it.
    thread_.reset(::CreateThread(nullptr, 0, &CThread::Entry, this, 0, nullptr));
    if (!thread_) return tavro::LastFailure("CreateThread");
    return tavro::WinStatus::Ok();
}

bool CThread::Wait(DWORD timeoutMs) const
{
    if (!thread_) return true;
    // A timeout or a failed wait both give false.
    return ::WaitForSingleObject(thread_.get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD WINAPI CThread::Entry(void* self)
{
    static_cast<CThread*>(self)->Run();
    return 0;
}

}  // namespace tvinstance
