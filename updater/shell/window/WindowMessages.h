// Private messages, timers and the tray icon's identity of the main window.
#pragma once

#include <windows.h>

namespace tvwindow {

// The tray icon's callback message and its id.
constexpr UINT kTrayCallbackMessage = WM_APP;  // 0x8000
constexpr UINT kTrayIconId = 4;

// Timers of the main window.
constexpr UINT_PTR kRateTimerId = 777;
constexpr UINT kRateTimerPeriodMs = 333;
constexpr UINT_PTR kTrayAnimationTimerId = 187;
constexpr UINT kTrayAnimationPeriodMs = 110;
// The watchdog's periodic timer (period set by the session).
constexpr UINT_PTR kWatchdogTimerId = 778;

// Posted by the watchdog timer when the watchdog trips: the window thread hands the stalled
// session to the program's callback without waiting inside the timer handler.
constexpr UINT kWatchdogTrippedMessage = WM_APP + 0x3A2;

}  // namespace tvwindow
