// The session's pure decisions: result mapping, handlers, loop end, outcome and close rules,
// the follow-up program split and the text shaping of its boxes.
#include "SessionRules.h"

#include <cstdio>

#include "UpdateSession.h"

namespace tvsession {

FailureHandling HandlingOf(AttemptFailure kind, bool cancelled, bool mainListEmpty)
{
    // Only kMakeConnection's sound depends on the main list, and kFileAccessDenied sets nothing
    // but its result. Example: kMakeConnection with the list empty gives kSessionNoConnection,
    // status kind 3 and the error sound.
    FailureHandling h;
    switch (kind) {
        case AttemptFailure::kFileAccessDenied: h.result = kSessionFileAccessDenied; break;
        case AttemptFailure::kInternet:
            h.result = kSessionInternetError;
            h.redraw = true;
            h.internetErrorBox = true;
            break;
        case AttemptFailure::kMakeConnection:
            h.result = kSessionNoConnection;
            h.showInterrupted = true;
            h.statusKind = 3;
            h.errorSound = mainListEmpty;
            break;
        case AttemptFailure::kOther:
            h.result = kSessionOtherFailure;
            h.showInterrupted = true;
            // A cancelled attempt gets the neutral icon and no error sound.
            h.statusKind = cancelled ? 0 : 3;
            h.errorSound = !cancelled;
            h.redraw = true;
            break;
    }
    return h;
}

bool AttemptLoopEnds(bool cancelled, int result, bool mainListEmpty)
{
    return cancelled || result == kSessionSuccess || mainListEmpty ||
           result == kSessionFileAccessDenied || result == kSessionDiskFull;
}

bool PulseFilesUpdated(const OutcomeInputs& in)
{
    return in.result == kSessionSuccess && in.filesChanged && !in.updateAll;
}

bool NotifyBasesChanged(const OutcomeInputs& in)
{
    return PulseFilesUpdated(in) && in.basesChanged;
}

bool CloseWindowAfterSession(const CloseInputs& in)
{
    // Auto-start closes the window only after success; the other three flags close it whatever the
    // result.
    return in.quitAfterUpdate || in.stealth || (in.autoStart && in.result == kSessionSuccess) ||
           in.closeAfterSession;
}

ProgramCommand SplitProgramCommand(const std::string& setting)
{
    ProgramCommand command;
    // Example: "C:\Tools\run.exe  /q /x" has its last backslash at 8 and a blank at 16, giving
    // program "C:\Tools\run.exe" and arguments "/q /x". Blanks before the last backslash stay in
    // the program, as in "C:\My Tools\a.exe".
    const size_t lastSlash = setting.rfind('\\');
    const size_t from = lastSlash == std::string::npos ? 0 : lastSlash + 1;
    const size_t blank = setting.find_first_of(" \t", from);
    command.program = setting.substr(0, blank);
    if (blank != std::string::npos) {
        const size_t args = setting.find_first_not_of(" \t", blank);
        if (args != std::string::npos) command.arguments = setting.substr(args);
    }
    return command;
}

uint32_t VersionFromFileVersion(uint32_t fileVersionHigh)
{
    // Example: 0x00050002 gives 2 + 100 * 5 = 502.
    return (fileVersionHigh & 0xFFFFu) + 100u * (fileVersionHigh >> 16);
}

std::string InstalledVersionLine(const std::string& label, uint32_t version)
{
    char numbers[32];
    // The minor part always shows two digits: 502 becomes "5.02" and 401 becomes "4.01".
    std::snprintf(numbers, sizeof numbers, "%lu.%02lu", static_cast<unsigned long>(version / 100),
                  static_cast<unsigned long>(version % 100));
    return label + ": " + numbers;
}

std::string WithCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        // "a\nb\r\n" becomes "a\r\nb\r\n"; the line feed already preceded by CR is left alone.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string ReplaceMarker(const std::string& text, const std::string& value)
{
    static const std::string kMarker = "##";
    std::string out;
    size_t from = 0;
    // The search resumes after each marker, so markers inside value are not replaced again; "###"
    // with value "x" gives "x#".
    for (size_t at; (at = text.find(kMarker, from)) != std::string::npos;
         from = at + kMarker.size())
        out += text.substr(from, at - from) + value;
    return out + text.substr(from);
}

std::string FolderPart(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    // "C:\a\b.log" gives "C:\a\"; "b.log" gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string InternetErrorLine(const std::string& prefix, const std::string& text, uint32_t error)
{
    // Example: prefix "Error: ", text "timeout" and error 12002 give "Error: timeout - 12002".
    return prefix + text + " - " + std::to_string(static_cast<long>(error));
}

}  // namespace tvsession
