// Numbers of the updater's message table that the installation reports with, and the small
// helpers that turn them into log and status lines through the reporter.
#pragma once

#include <string>

#include "UpdateSelectionSettings.h"

namespace tvinstall {

enum InstallMessage {
    kMsgCannotCreateTempFolder = 5,  // "Cannot create temp folder"
    kMsgTransferring = 8,            // "Transferring"
    kMsgDisconnected = 19,           // "Disconnected"
    kMsgUpdatingFiles = 22,          // "Updating files..."
    kMsgCannotMove = 23,             // "Cannot move"
    kMsgExecuted = 51,               // "executed"
    kMsgExecutionError = 52,         // "execution error"
    kMsgFileAbsent = 53,             // "file absent"
    kMsgInvalidSignature = 54,       // "invalid signature"
    kMsgRestartRequested = 77,       // "restart requested"
    kMsgCannotReplaceFile = 562,     // "Cannot replace file: %s."
};

// Status-line kinds of the main window.
constexpr int kStatusLineMain = 1;
constexpr int kStatusLineDetail = 2;
constexpr int kStatusPlain = 0;
constexpr int kStatusError = 3;

// The first "%s" of text replaced by value (the rest of the text kept as written).
std::string FillFirst(const std::string& text, const std::string& value);

}  // namespace tvinstall
