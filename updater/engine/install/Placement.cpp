// One-step placement over MoveFileEx with replace-existing.
#include "Placement.h"

#include <windows.h>

#include "UniqueHandle.h"

namespace tvinstall {

// Opened for writing because FlushFileBuffers needs write access; all sharing modes are given so
// this open does not itself block other handles.
tavro::WinStatus FlushToDisk(const std::string& path)
{
    tavro::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return tavro::LastFailure("CreateFileA", path);
    if (!::FlushFileBuffers(file.get())) return tavro::LastFailure("FlushFileBuffers", path);
    return tavro::WinStatus::Ok();
}

tavro::WinStatus CopyIntoPlace(
    const std::string& source, const std::string& target, InstallHost& host,
    const std::function<tavro::WinStatus(const std::string&)>& checkStaged)
{
    // The staging copy sits beside the target, so the final MoveFileExA is a rename within one
    // volume.
    const std::string staging = target + kStagingSuffix;
    // A staging copy left read-only by an earlier stopped attempt would make the overwriting
    // CopyFileA fail.
    SetFileAttributesA(staging.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileA(source.c_str(), staging.c_str(), FALSE)) {
        tavro::WinFailure failure = tavro::LastFailure("CopyFileA", staging);
        // A partly written staging copy is removed so that no half file stays beside the target.
        DeleteFileA(staging.c_str());
        return failure;
    }
    host.StepDone("copy", staging);
    (void)FlushToDisk(staging);
    // The copy that is renamed into place is the one checked, never the source read again.
    if (checkStaged) {
        // The check's own failure is returned unchanged after the staging copy is removed.
        if (auto checked = checkStaged(staging); !checked) {
            SetFileAttributesA(staging.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(staging.c_str());
            host.StepDone("delete", staging);
            return checked;
        }
    }
    // One rename replaces the target, so the target holds either its old or its new content;
    // write-through makes the call return only after the move is on disk.
    if (!MoveFileExA(staging.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        tavro::WinFailure failure = tavro::LastFailure("MoveFileExA", target);
        DeleteFileA(staging.c_str());
        host.StepDone("delete", staging);
        return failure;
    }
    host.StepDone("replace", target);
    return tavro::WinStatus::Ok();
}

tavro::WinStatus MoveIntoPlace(const std::string& source, const std::string& target,
                               InstallHost& host)
{
    (void)FlushToDisk(source);
    // Only ERROR_NOT_SAME_DEVICE falls back to a copy; any other failure of the rename is returned
    // with source left where it was.
    if (MoveFileExA(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        host.StepDone("replace", target);
        return tavro::WinStatus::Ok();
    }
    tavro::WinFailure failure = tavro::LastFailure("MoveFileExA", target);
    if (failure.error != ERROR_NOT_SAME_DEVICE) return failure;
    // When the copy fails, source stays and its error is returned; after a successful copy, source
    // is deleted and a failure of that delete is not reported, because the target already holds
    // the new content.
    if (auto copied = CopyIntoPlace(source, target, host); !copied) return copied;
    SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(source.c_str());
    host.StepDone("delete", source);
    return tavro::WinStatus::Ok();
}

}  // namespace tvinstall
