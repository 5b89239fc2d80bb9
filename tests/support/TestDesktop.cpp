// TestDesktop: desktop, capture, PNG writing and input for the window tests.
#include "TestDesktop.h"

#include "Waits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "GuiHandles.h"
#include "UniqueHandle.h"

#ifndef TAVRO_SCREENSHOT_DIR
// Screenshots go to this folder unless the build defines another; ScreenshotFolder makes a
// relative one under the current directory.
#define TAVRO_SCREENSHOT_DIR "screenshots"
#endif

namespace tvtest {

namespace {

// Key under HKEY_CURRENT_USER where each desktop name maps to its size text.
constexpr char kDesktopsKey[] = "Software\\Wine\\Explorer\\Desktops";
// kPollMs paces every wait loop below; kPointerRestMs is the pause between moving the pointer and
// pressing.
constexpr DWORD kPollMs = 20;
constexpr DWORD kPointerRestMs = 50;
// How long the pointer may take to arrive where it was put, and how long a click may take to
// show its effect before it counts as dropped and is made again.
constexpr DWORD kPointerArrivalMs = 2000;
constexpr DWORD kClickEffectMs = 5000;
// The largest length a deflate stored block can hold, since its length field has 16 bits.
constexpr std::size_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerModulus = 65521;
// Reflected CRC-32 polynomial, as PNG chunk checksums use.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

// Registers the desktop's size so that Wine shows it as a virtual desktop of that size.
tavro::WinStatus RegisterDesktopSize()
{
    tavro::UniqueRegKey key;
    LSTATUS status = ::RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopsKey, 0, nullptr, 0,
                                       KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return tavro::FailureOf(status, "RegCreateKeyExA", kDesktopsKey);
    char size[32];
    // For a 1024 by 768 desktop the value reads "1024x768"; the stored length counts the
    // terminating null, as REG_SZ data should.
    std::snprintf(size, sizeof size, "%dx%d", kTestDesktopWidth, kTestDesktopHeight);
    status = ::RegSetValueExA(key.get(), kTestDesktopName, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(size),
                              static_cast<DWORD>(std::strlen(size) + 1));
    if (status != ERROR_SUCCESS)
        return tavro::FailureOf(status, "RegSetValueExA", kTestDesktopName);
    return tavro::WinStatus::Ok();
}

// The value is inverted on entry and on exit, so the default 0 starts from all ones, and a
// previous result can be passed in to continue a checksum.
uint32_t Crc32(const uint8_t* data, std::size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is XORed in only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (kCrcPolynomial & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    // The most significant byte comes first, as PNG and zlib store integers: 13 becomes 00 00 00
    // 0D.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts only the data, while the CRC covers the type and the data, which is why they
// are joined in typed first; IEND with no data comes to 12 bytes.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBigEndian(out, Crc32(typed.data(), typed.size()));
}

// A zlib stream of stored blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw)
{
    // Zlib header for deflate with no preset dictionary; 0x7801 is a multiple of 31, as the header
    // check requires.
    std::vector<uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    // do-while, so empty input still writes one final empty block; 150000 bytes give blocks of
    // 65535, 65535 and 18930, only the last marked final.
    do {
        const std::size_t n = std::min(kStoredBlockMax, raw.size() - at);
        const bool last = at + n == raw.size();
        // Block header byte: the final bit and type 00 (stored), then LEN little-endian and its
        // ones' complement NLEN.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n & 0xFF));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n & 0xFF));
        out.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, with a starting at 1 and b at 0, written as b then a;
    // empty input gives 1.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % kAdlerModulus;
        b = (b + a) % kAdlerModulus;
    }
    PutBigEndian(out, (b << 16) | a);
    return out;
}

tavro::WinResult<Screenshot> CaptureRect(const RECT& r)
{
    Screenshot shot;
    shot.width = r.right - r.left;
    shot.height = r.bottom - r.top;
    // A zero or negative size is refused before any GDI object is made.
    if (shot.width <= 0 || shot.height <= 0)
        return tavro::FailureOf(ERROR_INVALID_PARAMETER, "CaptureRect", "empty rectangle");
    tavro::UniqueWindowDc screen(nullptr);
    tavro::UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // 32-bit BI_RGB pixels read as 0x00RRGGBB integers whose top byte is unused.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    tavro::UniqueBitmap bitmap(
        ::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // A failed memory DC and a failed section are both reported as CreateDIBSection.
    if (!memory || !bitmap) return tavro::LastFailure("CreateDIBSection", "screenshot");
    {
        // The bitmap is selected only for the copy, and GdiFlush finishes pending GDI work before
        // the bits are read below.
        tavro::ScopedSelection selected(memory.get(), bitmap.get());
        if (!::BitBlt(memory.get(), 0, 0, shot.width, shot.height, screen.get(), r.left, r.top,
                      SRCCOPY))
            return tavro::LastFailure("BitBlt", "screenshot");
        ::GdiFlush();
    }
    const uint32_t* source = static_cast<const uint32_t*>(bits);
    shot.pixels.assign(source, source + static_cast<std::size_t>(shot.width) * shot.height);
    // The unused top byte is cleared so that equal colours compare equal in DistinctColours and
    // SavePng.
    for (uint32_t& p : shot.pixels) p &= 0x00FFFFFF;
    return shot;
}

INPUT MouseInput(DWORD flags, POINT screen)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    // Absolute input spans 0 to 65535 across the primary screen, so on a 1024-pixel-wide screen x
    // 0 maps to 0 and x 1023 to 65535.
    input.mi.dx = ::MulDiv(screen.x, 65535, width - 1);
    input.mi.dy = ::MulDiv(screen.y, 65535, height - 1);
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    return input;
}

}  // namespace

// Whether the desktop of this thread has its desktop window, owned by the desktop's own
// process (the window every top-level window is made under).
static bool DesktopWindowUp()
{
    HWND desktop = ::GetDesktopWindow();
    // A desktop window that no thread owns yet gives 0 here and counts as not up.
    return desktop != nullptr && ::GetWindowThreadProcessId(desktop, nullptr) != 0;
}

// The first thread to use a desktop has Wine start the desktop's own process; until that
// process has made the desktop window, making a window there fails (ERROR_INVALID_WINDOW_HANDLE,
// or no error at all when Wine's own wait for the process ran out on a loaded machine). Waits
// for the desktop window first, then until a probe window can be made; both waits are bounded
// only by what a hang reaches, so a busy machine slows the start instead of failing it.
static tavro::WinStatus WaitForDesktopWindows()
{
    // One deadline covers both waits, so together they last no longer than kHangBound.
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(kHangBound.count());
    while (!DesktopWindowUp()) {
        if (::GetTickCount64() >= end)
            return tavro::FailureOf(ERROR_TIMEOUT, "GetDesktopWindow",
                                    "the test desktop's window never appeared");
        ::Sleep(kPollMs);
    }
    for (;;) {
        // A 1x1 STATIC window is enough to show that windows can be made, and it is destroyed at
        // once.
        HWND probe = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr,
                                       ::GetModuleHandleA(nullptr), nullptr);
        if (probe != nullptr) {
            ::DestroyWindow(probe);
            return tavro::WinStatus::Ok();
        }
        if (::GetTickCount64() >= end)
            return tavro::LastFailure("CreateWindowExA", "probe window on the test desktop");
        ::Sleep(kPollMs);
    }
}

tavro::WinStatus JoinTestDesktop()
{
    // The size is registered before the desktop is created, so that Wine shows it at that size.
    const tavro::WinStatus sized = RegisterDesktopSize();
    if (!sized) return sized;
    // The desktop handle is never closed here; this thread works on that desktop from now on.
    HDESK desktop = ::CreateDesktopA(kTestDesktopName, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop == nullptr) return tavro::LastFailure("CreateDesktopA", kTestDesktopName);
    // SetThreadDesktop fails when the thread already has windows or hooks, so this has to run
    // before the test makes any.
    if (!::SetThreadDesktop(desktop))
        return tavro::LastFailure("SetThreadDesktop", kTestDesktopName);
    return WaitForDesktopWindows();
}

tavro::WinResult<Screenshot> CaptureDesktop()
{
    RECT r;
    ::GetWindowRect(::GetDesktopWindow(), &r);
    return CaptureRect(r);
}

tavro::WinResult<Screenshot> CaptureWindow(HWND window)
{
    RECT r;
    if (!::GetWindowRect(window, &r)) return tavro::LastFailure("GetWindowRect", "screenshot");
    return CaptureRect(r);
}

std::size_t DistinctColours(const Screenshot& shot)
{
    // Counts distinct 0x00RRGGBB values, so a screen of one colour gives 1.
    std::unordered_set<uint32_t> colours(shot.pixels.begin(), shot.pixels.end());
    return colours.size();
}

tavro::WinStatus SavePng(const Screenshot& shot, const std::string& path)
{
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> out(kSignature, kSignature + sizeof kSignature);
    std::vector<uint8_t> header;
    // IHDR holds the width and height big-endian, then bit depth 8, colour type 2 (RGB), and
    // compression, filter and interlace methods 0.
    PutBigEndian(header, static_cast<uint32_t>(shot.width));
    PutBigEndian(header, static_cast<uint32_t>(shot.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, no interlace
    PutChunk(out, "IHDR", header);
    std::vector<uint8_t> raw;
    // Each row is a filter byte followed by three bytes per pixel, so a 2-pixel row takes 7 bytes.
    raw.reserve(static_cast<std::size_t>(shot.height) * (1 + 3 * shot.width));
    for (int y = 0; y < shot.height; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t p = shot.pixels[static_cast<std::size_t>(y) * shot.width + x];
            raw.push_back(static_cast<uint8_t>(p >> 16));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p));
        }
    }
    // The image data goes into one IDAT chunk as uncompressed stored blocks, about the size of the
    // raw rows.
    PutChunk(out, "IDAT", StoredZlib(raw));
    PutChunk(out, "IEND", {});
    tavro::UniqueStdioFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return tavro::LastFailure("fopen", path);
    // A failed close counts as a failed write, since buffered data may only reach the file then.
    if (std::fwrite(out.data(), 1, out.size(), file.get()) != out.size() || !file.close())
        return tavro::LastFailure("fwrite", path);
    return tavro::WinStatus::Ok();
}

std::string ScreenshotFolder()
{
    const std::string folder = TAVRO_SCREENSHOT_DIR;
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

tavro::WinStatus ClickAt(POINT screen)
{
    // The pointer arrives first and rests a moment, as a hand would move it: the window under
    // it sees the move before the press.
    ::SetCursorPos(screen.x, screen.y);
    INPUT move = MouseInput(MOUSEEVENTF_MOVE, screen);
    if (::SendInput(1, &move, sizeof(INPUT)) != 1) return tavro::LastFailure("SendInput", "move");
    ::Sleep(kPointerRestMs);
    // The wait's result is ignored: after kPointerArrivalMs the press is sent wherever the pointer
    // is.
    WaitUntil(
        [&] {
            POINT now;
            return ::GetCursorPos(&now) && now.x == screen.x && now.y == screen.y;
        },
        kPointerArrivalMs);
    INPUT press[2] = {MouseInput(MOUSEEVENTF_LEFTDOWN, screen),
                      MouseInput(MOUSEEVENTF_LEFTUP, screen)};
    if (::SendInput(2, press, sizeof(INPUT)) != 2) return tavro::LastFailure("SendInput", "click");
    return tavro::WinStatus::Ok();
}

tavro::WinStatus ClickWindow(HWND window)
{
    RECT r;
    if (!::GetWindowRect(window, &r)) return tavro::LastFailure("GetWindowRect", "click");
    // The click lands on the centre: a window from 100,200 to 300,260 is clicked at 200,230.
    return ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

bool ClickUntil(HWND window, const std::function<bool()>& done, DWORD timeoutMs)
{
    // With timeoutMs 12000, the clicks near 0 and 5000 each wait up to 5000 ms for done and the
    // one near 10000 waits 2000; the click near 12000 gets one check of done with no wait.
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        // A click that cannot be made ends the attempt at once with false.
        if (!ClickWindow(window).ok()) return false;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return done();
        const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(end - now, kClickEffectMs));
        if (WaitUntil(done, wait)) return true;
    }
}

// Posted rather than sent, so this returns without waiting for the button's thread to handle the
// click.
void PressButton(HWND button)
{
    ::PostMessageA(button, BM_CLICK, 0, 0);
}

tavro::WinStatus PressKey(WORD virtualKey)
{
    // Key down and then key up of the same key, in one call; they reach whichever window has
    // keyboard focus.
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = virtualKey;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (::SendInput(2, inputs, sizeof(INPUT)) != 2) return tavro::LastFailure("SendInput", "key");
    return tavro::WinStatus::Ok();
}

bool WaitForKeyboardFocus(HWND window, DWORD timeoutMs)
{
    // A window that does not exist gives thread 0, and then the wait always runs to its timeout
    // and returns false.
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    return WaitUntil(
        [&] {
            GUITHREADINFO info = {};
            info.cbSize = sizeof(info);
            // The window must hold focus in its thread, and that thread must own the foreground
            // window, since keyboard input from SendInput reaches only the foreground thread.
            return thread != 0 && ::GetGUIThreadInfo(thread, &info) && info.hwndFocus == window &&
                   ::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr) == thread;
        },
        timeoutMs);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        // The condition is checked before the deadline, so a timeout of 0 still checks it once.
        if (condition()) return true;
        if (::GetTickCount64() >= end) return false;
        MSG message;
        // This thread's pending messages are handled between checks, so the windows it owns keep
        // responding while it waits.
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        ::Sleep(kPollMs);
    }
}

}  // namespace tvtest
