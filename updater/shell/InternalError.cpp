// Internal-error report of the updater.
#include "InternalError.h"

#include "LastError.h"

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#endif

namespace tvupd {

std::string FormatInternalErrorReport(const std::string& message, unsigned long lastError,
                                      const std::string& sourceName, const std::string& sourceTime,
                                      unsigned line)
{
    return "App: Update v6.0.16\nError:\t" + message + " (" + std::to_string(lastError) +
           ")\nFile:\t" + sourceName + "\nTime:\t" + sourceTime + "\nLine:\t" +
           std::to_string(line);
}

void ReportInternalError(const std::string& message, const std::string& sourceName,
                         const std::string& sourceTime, unsigned line, const UpdateOptions& options,
                         const std::string& errorSound, int& exitCode, const ErrorBoxShower& show)
{
    // The code is taken before PlaySoundA and the formatting run, which could change the thread's
    // last error.
    unsigned long code = LastErrorCode();
#ifdef _WIN32
    // The sound plays asynchronously so the report is not held up, and SND_NODEFAULT plays nothing
    // when the file cannot be played.
    if (options.playSounds && !options.stealth && !errorSound.empty())
        PlaySoundA(errorSound.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
#else
    (void)errorSound;
#endif
    std::string text = FormatInternalErrorReport(message, code, sourceName, sourceTime, line);
    // A null shower skips the box as well.
    if (!options.stealth && !options.autoStart && show) show(text);
    // The exit code is set whether or not the report was shown.
    exitCode = kExitInternalError;
}

}  // namespace tvupd
