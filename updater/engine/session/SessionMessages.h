// Numbers of the updater's message table that the update session shows or logs.
#pragma once

namespace tvsession {

enum SessionMessage : int {
    kMsgConnectingToHost = 14,       // "Connecting to host"
    kMsgConnectionInterrupted = 15,  // "Connection interrupted"
    kMsgCannotDownloadList = 17,     // "Cannot download list of files to update"
    kMsgInvalidList = 18,            // "Invalid list of files to update"
    kMsgFilesTransferred = 20,       // "Files transferred"
    kMsgOkButton = 36,               // "OK"
    kMsgOutdatedBox = 48,            // "Your version of Tavro is outdated!\n..."
    kMsgOutdatedLog = 49,            // "Your version of Tavro is outdated! ..."
    kMsgInstalledVersion = 387,      // "Tavro currently installed version"
    kMsgDetailedLogSaved = 389,      // "Detailed log saved to file"
    kMsgInterruptedByTimeout = 470,  // "Updating interrupted by timeout"
    kMsgLogFilePath = 537,           // "Path to log file: ##\n\nYou may open folder with log file."
    kMsgOpenFolder = 538,            // "Open folder"
    kMsgCancelButton = 578,          // "Cancel"
};

}  // namespace tvsession
