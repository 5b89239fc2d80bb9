// CheckInternetOnline: the start-up test of the system-wide work-offline switch, with the
// offer to switch it off.
#pragma once

#include "TransportHost.h"
#include "UpdateSelectionSettings.h"

namespace transport {

// Where the system keeps the work-offline switch (under HKEY_CURRENT_USER).
constexpr const char* kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char* kGlobalUserOfflineValue = "GlobalUserOffline";

// True when the updater may go on: online, or switched online at the user's word. Silent runs
// only log that the system is offline.
bool CheckInternetOnline(UpdateReporter& reporter, TransportHost& host, bool silent);

}  // namespace transport
