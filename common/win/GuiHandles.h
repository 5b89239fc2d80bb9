// Owners for user-interface handles: GDI objects (brushes, fonts, bitmaps), icons, menus and
// device contexts, on the pattern of the kernel handle owners (one handle, released once,
// movable, not copyable). Windows builds only.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <utility>

#include "UniqueHandle.h"

namespace tavro {

// A brush, font, pen or bitmap from a Create* call.
template <typename T>
struct GdiObjectTraits {
    using type = T;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::DeleteObject(h); }
};
// An icon from LoadImage or CreateIcon (not a shared one).
struct IconTraits {
    using type = HICON;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::DestroyIcon(h); }
};
// A menu not attached to a window.
struct MenuTraits {
    using type = HMENU;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::DestroyMenu(h); }
};
// A memory device context from CreateCompatibleDC.
struct MemoryDcTraits {
    using type = HDC;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::DeleteDC(h); }
};
// A window made by CreateWindowEx and destroyed by its owner (on the thread that made it).
struct WindowTraits {
    using type = HWND;
    static type invalid() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::DestroyWindow(h); }
};
using UniqueBrush = BasicHandle<GdiObjectTraits<HBRUSH>>;
using UniqueFont = BasicHandle<GdiObjectTraits<HFONT>>;
using UniqueBitmap = BasicHandle<GdiObjectTraits<HBITMAP>>;
using UniqueIcon = BasicHandle<IconTraits>;
using UniqueMenu = BasicHandle<MenuTraits>;
using UniqueMemoryDc = BasicHandle<MemoryDcTraits>;
using UniqueWindow = BasicHandle<WindowTraits>;

// A window's device context from GetDC, released to its window.
class UniqueWindowDc {
public:
    explicit UniqueWindowDc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    ~UniqueWindowDc()
    {
        if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
    }
    UniqueWindowDc(const UniqueWindowDc&) = delete;
    UniqueWindowDc& operator=(const UniqueWindowDc&) = delete;
    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context, selected out again at scope end.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(::SelectObject(dc, object)) {}
    ~ScopedSelection()
    {
        if (old_ != nullptr && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
    }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace tavro

#endif  // _WIN32
