// RunOnWindowThread: the work and its exception travel by pointer in a sent message.
#include "RunOnWindowThread.h"

#include <exception>

namespace tvdialogs {

namespace {

// What the sender hands to the window thread; lives on the sender's stack while it waits.
struct WindowThreadWork {
    const std::function<void()>* work = nullptr;
    std::exception_ptr failure;
    bool ran = false;
};

// The value the window's handler returns once the work ran.
constexpr LRESULT kWorkDone = 1;

}  // namespace

tavro::WinStatus RunOnWindowThread(HWND window, const std::function<void()>& work)
{
    if (window == nullptr || !::IsWindow(window))
        return tavro::FailureOf(ERROR_INVALID_WINDOW_HANDLE, "RunOnWindowThread", "no window");
    WindowThreadWork carried;
    carried.work = &work;
    if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId()) {
        work();
        return tavro::WinStatus::Ok();
    }
    DWORD_PTR answer = 0;
    ::SetLastError(0);
    const LRESULT sent =
        ::SendMessageTimeoutA(window, kRunOnWindowThreadMessage, 0,
                              reinterpret_cast<LPARAM>(&carried), SMTO_BLOCK, INFINITE, &answer);
    if (sent == 0 || !carried.ran)
        return tavro::LastFailure("SendMessageTimeoutA", "work for the window thread");
    if (carried.failure) std::rethrow_exception(carried.failure);
    return tavro::WinStatus::Ok();
}

LRESULT HandleWindowThreadWork(WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    auto* carried = reinterpret_cast<WindowThreadWork*>(lParam);
    if (carried == nullptr || carried->work == nullptr) return 0;
    try {
        (*carried->work)();
    } catch (...) {
        carried->failure = std::current_exception();
    }
    carried->ran = true;
    return kWorkDone;
}

}  // namespace tvdialogs
