// Default texts of the message numbers the update-list reader and the file selection use,
// until a language file replaces them through UpdateReporter::Message.
#include "UpdateSelectionSettings.h"

const char* DefaultUpdateMessageText(int number)
{
    switch (number) {
        case kMsgNotFound: return "not found";
        case kMsgPresent: return "present";
        case kMsgInvalidCheckSum: return "invalid check sum";
        case kMsgCannotCreateFile: return "Cannot create file";
        case kMsgNotInstalledSkipped: return "not installed - skipped";
        case kMsgFolderCreated: return "Folder created";
        case kMsgFolderNotCreated: return "Unable to create folder";
        default: return "";
    }
}
