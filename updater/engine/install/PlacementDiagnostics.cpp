// Placement dump over plain file opens; every handle is held only for its probe.
#include "PlacementDiagnostics.h"

#include <windows.h>

#include <cstdio>

#include "InstallMessages.h"
#include "UniqueHandle.h"
#include "WinResult.h"

namespace tvinstall {
namespace {

constexpr const char* kExistingLabel = "Existing file: ";
constexpr const char* kLocationLabel = "Location: ";
// Separator lines in the log that mark where the second dump starts and where both end.
constexpr const char* kBetweenDumps = "||||||||||||";
constexpr const char* kAfterDumps = "xxxxxxxxxxxxx";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Example: a failed open gives "failed " followed by the system's text for the error, or plain
// "failed" when the system has no text for it.
std::string OkOrFailed(bool ok, DWORD error)
{
    if (ok) return "ok";
    std::string text = tavro::SystemErrorText(error);
    return text.empty() ? "failed" : "failed " + text;
}

void DumpPath(UpdateReporter& reporter, const char* label, const std::string& path)
{
    reporter.LogLine(label + path);
    DWORD attributes = GetFileAttributesA(path.c_str());
    // The error is read right after GetFileAttributesA, before any later call can overwrite the
    // last error.
    DWORD attributesError = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
    char hex[16];
    // A missing path prints ffffffff, because INVALID_FILE_ATTRIBUTES is all bits set.
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(attributes));
    reporter.LogLine(std::string("attributes :") + hex);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reporter.LogLine(tavro::SystemErrorText(attributesError));
        // CREATE_NEW makes an empty file only where nothing exists, which shows whether a file can
        // be made at that name; the handle closes on return and the file stays.
        tavro::UniqueHandle probe(CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD error = probe ? ERROR_SUCCESS : GetLastError();
        reporter.LogLine("creating new file :" + OkOrFailed(bool(probe), error));
        return;
    }
    tavro::UniqueHandle reading(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD error = reading ? ERROR_SUCCESS : GetLastError();
    reporter.LogLine("open for reading :" + OkOrFailed(bool(reading), error));
    // The size is read only through a successful read open.
    if (reading) {
        LARGE_INTEGER size = {};
        if (GetFileSizeEx(reading.get(), &size))
            reporter.LogLine("File size: " + std::to_string(size.QuadPart));
    }
    // The read handle is closed before the write probe, so only one probe handle is open at a
    // time.
    reading.reset();
    tavro::UniqueHandle writing(CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    error = writing ? ERROR_SUCCESS : GetLastError();
    reporter.LogLine("open for writing :" + OkOrFailed(bool(writing), error));
}

}  // namespace

void WritePlacementDiagnostics(UpdateReporter& reporter, const std::string& existing,
                               const std::string& location, uint32_t error)
{
    // The sound, the "Cannot move" line in the log and in the detail status line, and the system's
    // text for error come first; the two path dumps follow.
    reporter.PlayErrorSound();
    const std::string cannotMove = reporter.Message(kMsgCannotMove);
    reporter.LogLine(cannotMove);
    reporter.StatusLine(kStatusLineDetail, kStatusError, cannotMove);
    reporter.LogLine(tavro::SystemErrorText(error));
    DumpPath(reporter, kExistingLabel, existing);
    reporter.LogLine(kBetweenDumps);
    DumpPath(reporter, kLocationLabel, location);
    reporter.LogLine(kAfterDumps);
}

}  // namespace tvinstall
