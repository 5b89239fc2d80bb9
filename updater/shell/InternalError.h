// The report of an impossible state at start: a formatted text naming the component, its
// version, the message, the last system error, the reporting source file and line.
#pragma once

#include <functional>
#include <string>

#include "UpdateOptions.h"

namespace tvupd {

// Exit code of a start ended by an internal error: never 0, so that a scheduler sees the
// failure; distinct from the session results (0-300) and from -1 (start refused).
constexpr int kExitInternalError = 400;

// "App: Update v6.0.16\nError:\t<message> (<code>)\nFile:\t<source>\nTime:\t<time>\nLine:\t<n>"
std::string FormatInternalErrorReport(const std::string& message, unsigned long lastError,
                                      const std::string& sourceName, const std::string& sourceTime,
                                      unsigned line);

// Shows a report with the error icon (the program's message box).
using ErrorBoxShower = std::function<void(const std::string& text)>;

// Plays errorSound (playSounds on, stealth off), shows the report unless the run is silent
// (stealth or autoStart), and sets exitCode to kExitInternalError.
void ReportInternalError(const std::string& message, const std::string& sourceName,
                         const std::string& sourceTime, unsigned line, const UpdateOptions& options,
                         const std::string& errorSound, int& exitCode, const ErrorBoxShower& show);

}  // namespace tvupd
