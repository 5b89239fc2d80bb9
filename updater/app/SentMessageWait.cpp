// Waiting for an event while serving sent messages.
#include "SentMessageWait.h"

namespace tvapp {

bool WaitServingSentMessages(HANDLE event, DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= timeoutMs) return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        const DWORD woke =
            ::MsgWaitForMultipleObjects(1, &event, FALSE, timeoutMs - spent, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke != WAIT_OBJECT_0 + 1) return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        // Peeking delivers the messages sent to this thread; posted ones stay queued.
        MSG message;
        ::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace tvapp
