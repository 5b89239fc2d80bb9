// The decisions of an update session that need no system: how an attempt's failure becomes
// the session result and what the window and the log are told, when the attempt loop ends,
// the pause between attempts, the outcome after the session (event pulse, notification, window
// closing), the follow-up program's command split, the installed-version line and the text
// shaping of the session's message boxes.
#pragma once

#include <cstdint>
#include <string>

#ifndef TAVRO_SESSION_PAUSE_STEP_MS
#define TAVRO_SESSION_PAUSE_STEP_MS 500
#endif

namespace tvsession {

// The pause after a failed attempt: kPauseSteps waits of kPauseStepMs, the cancel flag checked
// before each (test builds may shorten the step).
constexpr int kPauseSteps = 30;
constexpr unsigned kPauseStepMs = TAVRO_SESSION_PAUSE_STEP_MS;

// Why an attempt failed, as the handlers tell the causes apart.
enum class AttemptFailure {
    kFileAccessDenied,  // a download target could not be created
    kInternet,          // an Internet error reached the session
    kMakeConnection,    // the update source could not be opened
    kOther,             // anything else, cancellation included
};

// The first cause of an attempt wins: candidate only replaces a result still 0.
inline int RecordResult(int current, int candidate)
{
    return current == 0 ? candidate : current;
}

// What the handler of a failure does besides recording its result.
struct FailureHandling {
    int result = 0;                // the result this kind records (when the result is still 0)
    bool showInterrupted = false;  // status line 1 and the log get "Connection interrupted"
    int statusKind = 0;            // icon kind of that status line
    bool errorSound = false;
    bool redraw = false;            // the main window is redrawn
    bool internetErrorBox = false;  // the Internet error box and log line
};

// The handler of kind. cancelled: the cancel flag at handling time; mainListEmpty: no server
// of the main list is left.
FailureHandling HandlingOf(AttemptFailure kind, bool cancelled, bool mainListEmpty);

// True when no further attempt follows: cancelled, success, no server left in the main list,
// or a result that ends the session at once (101, 102).
bool AttemptLoopEnds(bool cancelled, int result, bool mainListEmpty);

// The outcome of a finished session.
struct OutcomeInputs {
    int result = 0;
    bool filesChanged = false;
    bool basesChanged = false;
    bool updateAll = false;  // all-files (mirror) mode
};
// The files-updated event is pulsed after a successful session that changed files, except in
// all-files mode.
bool PulseFilesUpdated(const OutcomeInputs& in);
// The resident service hears of new bases when the event is pulsed and the bases changed.
bool NotifyBasesChanged(const OutcomeInputs& in);

// Whether the main window closes (and the program ends) after the session.
struct CloseInputs {
    bool quitAfterUpdate = false;  // QU
    bool stealth = false;          // ST
    bool autoStart = false;        // GO
    int result = 0;
    bool closeAfterSession = false;  // the user chose a new version
};
bool CloseWindowAfterSession(const CloseInputs& in);

// The follow-up program setting split into the program (up to the first blank or tab after
// the last backslash) and its arguments (the rest without leading blanks and tabs).
struct ProgramCommand {
    std::string program;
    std::string arguments;
};
ProgramCommand SplitProgramCommand(const std::string& setting);

// The engine library's version: the low word of the file version's high double word plus
// 100 times its high word (5.0 gives 500).
uint32_t VersionFromFileVersion(uint32_t fileVersionHigh);
// The version assumed when none can be read.
constexpr uint32_t kUnknownInstalledVersion = 401;
// "%s: %lu.%02lu" with the label and the version.
std::string InstalledVersionLine(const std::string& label, uint32_t version);

// Line feeds as CR LF (a CR LF already there stays).
std::string WithCrLf(const std::string& text);
// Every "##" replaced by value.
std::string ReplaceMarker(const std::string& text, const std::string& value);
// The folder part of a path, up to and including its last backslash; empty without one.
std::string FolderPart(const std::string& path);
// "%s%s - %d" of the Internet error box and log line: prefix, error text, error number.
std::string InternetErrorLine(const std::string& prefix, const std::string& text, uint32_t error);

}  // namespace tvsession
