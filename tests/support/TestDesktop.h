// The virtual desktop of the window tests: a Wine desktop of its own (with task bar and
// notification area) that each thread of a test joins before it makes or looks for windows,
// screenshots saved as PNG files, real mouse clicks and keys through SendInput, and waiting
// for a condition. Windows builds only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "WinResult.h"

namespace tvtest {

constexpr char kTestDesktopName[] = "TavroTest";
constexpr int kTestDesktopWidth = 1024;
constexpr int kTestDesktopHeight = 768;

// Makes (once) the test desktop and puts the calling thread on it. Fails when the thread
// already has windows on another desktop.
tavro::WinStatus JoinTestDesktop();

// A captured picture, 32-bit 0x00RRGGBB pixels, top row first.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The whole desktop of the calling thread, or the screen rectangle of a window (with frame).
tavro::WinResult<Screenshot> CaptureDesktop();
tavro::WinResult<Screenshot> CaptureWindow(HWND window);
// How many different colours the picture holds.
std::size_t DistinctColours(const Screenshot& shot);
// Writes the picture as a PNG file (stored deflate blocks).
tavro::WinStatus SavePng(const Screenshot& shot, const std::string& path);
// The folder screenshots go to (build/win64/screenshots), made when missing.
std::string ScreenshotFolder();

// A left click at a screen point, through the system's input queue.
tavro::WinStatus ClickAt(POINT screen);
// A left click on the centre of a window (a control).
tavro::WinStatus ClickWindow(HWND window);
// Clicks the centre of a window until done holds: on a loaded machine Wine can deliver the
// pointer's earlier position after the press, so a click that changed nothing within a few
// seconds is made again. False when timeoutMs pass first (or the click cannot be sent).
bool ClickUntil(HWND window, const std::function<bool()>& done, DWORD timeoutMs);
// A click on a button or check box as the button itself turns a click into its notification
// (BM_CLICK, posted: a button that opens a modal window does not block the caller).
void PressButton(HWND button);
// A key press and release.
tavro::WinStatus PressKey(WORD virtualKey);
// Waits until window has the keyboard focus of its thread and that thread holds the
// foreground, so that the keys pressed next go to it (a click's activation is carried out
// by the window's thread later than the click is queued); false when timeoutMs pass first.
bool WaitForKeyboardFocus(HWND window, DWORD timeoutMs);

// Polls condition every few milliseconds until it holds or timeoutMs pass; messages of the
// calling thread are handled meanwhile.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

}  // namespace tvtest
