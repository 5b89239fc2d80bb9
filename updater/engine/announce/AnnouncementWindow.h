// The announcement window: a modal dialog of the program's family with the headline, the
// news and download links, the postpone choices and the closing button. It ends with OK only
// when the download link was used.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "WinResult.h"

namespace tvannounce {

// How long the window waits on an automatic run before it closes by itself.
constexpr UINT kAutoCloseMs = 180000;

struct PostponeEntry {
    std::string text;
    int days;
};

// What the window shows, its texts already resolved. An empty URL hides its link; no
// postpone entry hides the postpone group, list and button; an empty headline stays empty.
struct AnnouncementView {
    std::string title;
    std::string headline;
    std::string newsText, newsUrl;
    std::string downloadText, downloadUrl;
    std::string postponeLabel;
    std::string closeLabel;
    std::vector<PostponeEntry> postponeEntries;
    bool autoClose = false;  // automatic run: closes by itself after autoCloseMs
    UINT autoCloseMs = kAutoCloseMs;
};

// What the window does on the user's choices.
struct AnnouncementActions {
    std::function<void(const std::string& url)> openUrl;
    std::function<void(int days)> postpone;  // days of the selected entry, 0 without selection
};

// Runs the window modally over owner (may be null) with the dialog resource of instance;
// true when it ended with OK (the download link was used).
tavro::WinResult<bool> ShowAnnouncementWindow(HINSTANCE instance, HWND owner,
                                              const AnnouncementView& view,
                                              const AnnouncementActions& actions);

// Opens url with the shell's "open" verb; when that fails, starts the browser of the program
// files folder with url as its argument.
tavro::WinStatus OpenAnnouncedLink(const std::string& url);

}  // namespace tvannounce
