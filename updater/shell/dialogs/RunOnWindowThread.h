// RunOnWindowThread: a worker thread has a piece of work carried out by the thread of a
// window and waits for it. The work travels in a private message sent to the window; an
// exception thrown by the work on the window thread is caught there and thrown again on the
// worker. Called on the window's own thread, the work runs at once.
#pragma once

#include <windows.h>

#include <functional>

#include "WinResult.h"

namespace tvdialogs {

// The private message that carries the work (WM_APP range; a window forwards it to
// HandleWindowThreadWork).
constexpr UINT kRunOnWindowThreadMessage = WM_APP + 0x3A1;

// Runs work on window's thread and waits. Fails (without running the work) when the window
// no longer exists or the message cannot be delivered.
tavro::WinStatus RunOnWindowThread(HWND window, const std::function<void()>& work);

// Called by the window procedure for kRunOnWindowThreadMessage: runs the carried work and
// keeps an exception for the sender. Returns the value the message handler returns.
LRESULT HandleWindowThreadWork(WPARAM wParam, LPARAM lParam);

}  // namespace tvdialogs
