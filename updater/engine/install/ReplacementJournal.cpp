// The replacement journal: three lines (target, ".new" copy, aside name) written through and
// flushed; the repair that a next start runs.
#include "ReplacementJournal.h"

#include <windows.h>

#include "DownloadFolder.h"
#include "Placement.h"
#include "UniqueHandle.h"

namespace tvinstall {
namespace {

constexpr char kLineEnd = '\n';
// Longest journal read: three paths.
constexpr DWORD kMaxJournalSize = 3 * (MAX_PATH + 64);

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Exists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// updateFolder must end with a backslash, since the download folder name is appended directly to
// it.
std::string JournalPathOf(const std::string& updateFolder)
{
    return updateFolder + kDownloadFolderName + "\\" + kJournalName;
}

tavro::WinStatus WriteJournal(const std::string& updateFolder, const JournalEntry& entry)
{
    const std::string folder = updateFolder + kDownloadFolderName;
    // Only the download folder level is created; a missing update folder makes this fail.
    if (!::CreateDirectoryA(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return tavro::LastFailure("CreateDirectoryA", folder);
    const std::string path = JournalPathOf(updateFolder);
    // CREATE_ALWAYS replaces any earlier journal, and no sharing is allowed while it is written.
    tavro::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                                           nullptr));
    if (!file) return tavro::LastFailure("CreateFileA", path);
    // Every line, the last included, ends with '\n'; ParseJournal rejects text without the final
    // one.
    const std::string text =
        entry.target + kLineEnd + entry.newCopy + kLineEnd + entry.aside + kLineEnd;
    DWORD written = 0;
    if (!::WriteFile(file.get(), text.data(), DWORD(text.size()), &written, nullptr) ||
        written != text.size())
        return tavro::LastFailure("WriteFile", path);
    // The journal must be on disk before the rename steps it describes begin.
    if (!::FlushFileBuffers(file.get())) return tavro::LastFailure("FlushFileBuffers", path);
    return tavro::WinStatus::Ok();
}

bool JournalFolderExists(const std::string& updateFolder)
{
    const DWORD attributes = ::GetFileAttributesA((updateFolder + kDownloadFolderName).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// RemoveDirectoryA fails on a folder that still holds files, so the folder stays in that case.
void RemoveJournal(const std::string& updateFolder, bool removeFolder)
{
    ::DeleteFileA(JournalPathOf(updateFolder).c_str());
    if (removeFolder) ::RemoveDirectoryA((updateFolder + kDownloadFolderName).c_str());
}

// Example: target "C:\a\f.dll" needs the line "C:\a\f.dll.new" and an aside line that starts with
// "C:\a\f.dll." and ends with ".delete_on_reboot", such as "C:\a\f.dll.3.delete_on_reboot"; an
// empty target or text after the third line is rejected.
bool ParseJournal(const std::string& text, JournalEntry& entry)
{
    std::string lines[3];
    size_t at = 0;
    for (std::string& line : lines) {
        const size_t end = text.find(kLineEnd, at);
        if (end == std::string::npos) return false;
        line = text.substr(at, end - at);
        at = end + 1;
    }
    if (at != text.size() || lines[0].empty()) return false;
    // Only the target's own ".new" copy and one of its own aside names.
    if (lines[1] != lines[0] + kNewSuffix) return false;
    if (lines[2].compare(0, lines[0].size() + 1, lines[0] + ".") != 0 ||
        !EndsWith(lines[2], kAsideSuffix))
        return false;
    entry = {lines[0], lines[1], lines[2]};
    return true;
}

JournalRepair RepairJournalledReplacement(const std::string& updateFolder, InstallHost& host)
{
    const std::string path = JournalPathOf(updateFolder);
    std::string text;
    {
        tavro::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Without a readable journal, nothing is changed and nothing is deleted.
        if (!file) return JournalRepair::kNone;
        char buffer[kMaxJournalSize];
        DWORD got = 0;
        // One read of at most kMaxJournalSize bytes; a failed read leaves empty text, which
        // ParseJournal rejects.
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) got = 0;
        text.assign(buffer, got);
    }
    JournalRepair repair = JournalRepair::kNone;
    JournalEntry entry;
    // A repair is needed only when the target name is empty; if the target exists, the journal is
    // just deleted.
    if (ParseJournal(text, entry) && !Exists(entry.target)) {
        // Finishing is tried first: the complete ".new" copy takes the free name without a replace
        // flag; only when that fails is the aside file moved back, which undoes the replacement.
        if (::MoveFileExA(entry.newCopy.c_str(), entry.target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            host.StepDone("finish", entry.target);
            repair = JournalRepair::kFinished;
        } else if (::MoveFileExA(entry.aside.c_str(), entry.target.c_str(),
                                 MOVEFILE_WRITE_THROUGH)) {
            host.StepDone("undo", entry.target);
            repair = JournalRepair::kUndone;
        }
    }
    ::DeleteFileA(path.c_str());
    return repair;
}

}  // namespace tvinstall
